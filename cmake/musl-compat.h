/* SPDX-License-Identifier: MIT */
/* Read first by every file of a static build on musl: the C++ library's
   configuration asks about the GNU C library's version by this macro. */
#ifndef __GLIBC_PREREQ
#define __GLIBC_PREREQ(major, minor) 0
#endif
