# Cross-compiles for a router with Debian's cross compilers and runs the target's programs under
# qemu user emulation. Included by the toolchain file of one architecture, which sets first:
#   VELLUMTAP_ROUTER_TRIPLET    compiler prefix, such as arm-linux-gnueabi
#   VELLUMTAP_ROUTER_PROCESSOR  CMAKE_SYSTEM_PROCESSOR of the target
#   VELLUMTAP_ROUTER_QEMU       qemu user emulator, such as qemu-arm-static
#   VELLUMTAP_ROUTER_QEMU_CPU   the router-class CPU that qemu emulates
foreach(required TRIPLET PROCESSOR QEMU QEMU_CPU)
  if(NOT VELLUMTAP_ROUTER_${required})
    message(FATAL_ERROR "VELLUMTAP_ROUTER_${required} must be set before including ${CMAKE_CURRENT_LIST_FILE}")
  endif()
endforeach()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VELLUMTAP_ROUTER_PROCESSOR})
set(CMAKE_C_COMPILER ${VELLUMTAP_ROUTER_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VELLUMTAP_ROUTER_TRIPLET}-g++)

# Libraries and headers come from the cross tree only; a host library would link but not run.
set(CMAKE_FIND_ROOT_PATH /usr/${VELLUMTAP_ROUTER_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# binfmt_misc may not be mounted, so every target program (tests, test discovery, try_run) is
# started through qemu explicitly rather than relying on the kernel to find the emulator.
find_program(VELLUMTAP_ROUTER_QEMU_PATH ${VELLUMTAP_ROUTER_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELLUMTAP_ROUTER_QEMU_PATH} -cpu ${VELLUMTAP_ROUTER_QEMU_CPU})
