################################################################################
#
# corvel
#
################################################################################

# Built from the tree this external tree lives in.
CORVEL_VERSION = 0.10
CORVEL_SITE = $(BR2_EXTERNAL_CORVEL_PATH)/..
CORVEL_SITE_METHOD = local
# Build directories in the tree (this external tree's own tests build
# Buildroot under one) are not sources.
CORVEL_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = \
	--exclude='/build*' --exclude='/obj-*' --exclude='/corpus-*'
CORVEL_LICENSE = MIT
CORVEL_LICENSE_FILES = LICENSE

CORVEL_CONF_OPTS = -DCORVEL_TESTS=OFF

# The units, the generator and the defaults file only where systemd runs.
ifeq ($(BR2_INIT_SYSTEMD),y)
CORVEL_CONF_OPTS += -DCORVEL_SYSTEMD=ON
else
CORVEL_CONF_OPTS += -DCORVEL_SYSTEMD=OFF
endif

define CORVEL_INSTALL_INIT_SYSV
	$(INSTALL) -D -m 0755 $(CORVEL_PKGDIR)/S05corvel \
		$(TARGET_DIR)/etc/init.d/S05corvel
endef

# Follow mode (the system's zone, the installed rules), as the Debian
# package sets it up, with the units it enables.
define CORVEL_INSTALL_INIT_SYSTEMD
	$(INSTALL) -D -m 0644 $(@D)/packaging/default-corvel \
		$(TARGET_DIR)/etc/default/corvel
	$(INSTALL) -D -m 0644 $(CORVEL_PKGDIR)/80-corvel.preset \
		$(TARGET_DIR)/usr/lib/systemd/system-preset/80-corvel.preset
endef

$(eval $(cmake-package))
