include $(sort $(wildcard $(BR2_EXTERNAL_CORVEL_PATH)/package/*/*.mk))
