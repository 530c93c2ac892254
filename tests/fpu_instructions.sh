#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# fpu_instructions.sh TRIPLET FILE...: how many FPU instructions the
# machine code of the files (programs, objects, archives) holds, for MIPS
# and ARM; 0 for other CPUs.
set -u
triplet=$1
shift
case $triplet in
  # Every coprocessor-1 instruction names an FPU register ($fN) or is one of
  # the few that name none (branches on, and moves to and from, its control
  # registers).
  mips*) pattern='\$f[0-9]|[[:space:]](bc1[tf]l?|bc1(eq|ne)z|cfc1|ctc1)[[:space:]]' ;;
  # VFP and NEON: v-mnemonics, registers s0-s31, d0-d31, q0-q15, and the
  # status and exception registers.
  arm*) pattern='[[:space:]]v[a-z0-9.]+[[:space:]]|[[:space:],{]([sd][0-9]{1,2}|q[0-9]{1,2})[,}[:space:]]|fpscr|fpexc' ;;
  *) echo 0; exit 0 ;;
esac
"$triplet-objdump" -d "$@" | grep -cE "$pattern"
exit 0
