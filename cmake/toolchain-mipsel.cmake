# Experimental: little-endian MIPS32r2 routers. Debian's compiler emits hard-float code, so the
# router needs an FPU or the kernel's FPU emulation.
set(VELLUMTAP_ROUTER_TRIPLET mipsel-linux-gnu)
set(VELLUMTAP_ROUTER_PROCESSOR mipsel)
set(VELLUMTAP_ROUTER_QEMU qemu-mipsel-static)
set(VELLUMTAP_ROUTER_QEMU_CPU 24Kf)
include(${CMAKE_CURRENT_LIST_DIR}/router-toolchain.cmake)
