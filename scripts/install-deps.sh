#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine, only when it
# is missing: compilers, test frameworks, the MinGW cross compiler, Wine (with
# the i386 architecture, without which 32-bit programs do not start), a
# virtual display and ImageMagick for screenshots, and QEMU with what the
# real-kernel test builds its guest from.
set -euo pipefail

need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

have_cmd cmake || need+=(cmake)
have_cmd ninja || need+=(ninja-build)
have_cmd g++ || need+=(g++)
have_pkg libgtest-dev || need+=(libgtest-dev)
have_pkg libgmock-dev || need+=(libgmock-dev)
have_pkg libbenchmark-dev || need+=(libbenchmark-dev)
have_cmd i686-w64-mingw32-g++-win32 || need+=(g++-mingw-w64-i686)
# The Linux updater (odflash): command line, JSON, logind, CRC-32, its Debian package.
have_pkg libcli11-dev || need+=(libcli11-dev)
have_pkg nlohmann-json3-dev || need+=(nlohmann-json3-dev)
have_pkg libsystemd-dev || need+=(libsystemd-dev)
have_pkg zlib1g-dev || need+=(zlib1g-dev)
have_cmd pkg-config || need+=(pkg-config)
have_cmd dpkg-shlibdeps || need+=(dpkg-dev)
# Only to show that a 64-bit Windows build of the pass-through binding is refused.
have_cmd x86_64-w64-mingw32-g++-win32 || need+=(g++-mingw-w64-x86-64-win32)
# 32-bit native builds: the preload library that answers Wine's i386 ntdll.
have_pkg gcc-multilib || need+=(gcc-multilib)
have_pkg g++-multilib || need+=(g++-multilib)
# Signed packages: OpenSSL checks the signed digest; tests sign with
# osslsigncode; the fuzz targets need clang and its libFuzzer runtime.
have_pkg libssl-dev || need+=(libssl-dev)
have_cmd openssl || need+=(openssl)
have_cmd osslsigncode || need+=(osslsigncode)
have_cmd clang++ || need+=(clang)
have_pkg libclang-rt-14-dev || need+=(libclang-rt-14-dev)
# The real-kernel test: QEMU, a static busybox for the guest, depmod and
# modprobe for the kernel's modules, cpio for the initramfs (the kernel
# package itself is fetched by scripts/qemu/real-kernel-test.sh).
have_cmd qemu-system-x86_64 || need+=(qemu-system-x86)
have_pkg busybox-static || need+=(busybox-static)
have_cmd depmod || need+=(kmod)
have_cmd cpio || need+=(cpio)
have_cmd xz || need+=(xz-utils)
have_cmd wine || need+=(wine)
have_pkg wine32:i386 || need+=(wine32:i386)
have_pkg wine64 || need+=(wine64)
have_cmd xvfb-run || need+=(xvfb)
have_cmd import || need+=(imagemagick)

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
echo "installing: ${need[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
