#!/bin/sh
# Checks zedivi the way a new user meets it.
#
#   scripts/check-install.sh [install|subproject|deb|all]   (default: all)
#
# install: builds, installs under a fresh prefix, compiles every installed
#   header on its own as C++17 from that prefix alone, and builds and runs
#   the examples twice against it: as a CMake project (find_package) and as
#   a plain Makefile project (pkg-config).
# subproject: a CMake project that takes zedivi in with add_subdirectory
#   builds and runs the main example and gets no tests or command.
# deb: builds the Debian packages (make deb), installs them with apt-get,
#   builds and runs the examples against the system's copy the same two
#   ways and with the packaged command, then removes the packages again.
#
# Work goes to build-check/ (kept for a look afterwards). Needs root or sudo
# for the deb step.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
what=${1:-all}
jobs=${JOBS:-4}
work=$root/build-check
sample=$root/samples/sample.docx

step() { echo "check-install: $*"; }

# The command recovers an archive cut before its central directory, which
# needs libvudo's recovery module, found beside the installed libvudo.
check_recovery() {
    command=$1
    cut=$work/cut.docx
    /usr/bin/python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); open(sys.argv[2], "wb").write(d[:d.find(b"PK\1\2")])' \
        "$sample" "$cut"
    env -u LD_LIBRARY_PATH "$command" entries "$cut" 2>&1 | grep -q "recovered 9 entries" ||
        fail "$command does not recover an archive without a central directory (libvudo-recovery.so.0)"
}
fail() { echo "check-install: FAILED: $*" >&2; exit 1; }

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

# Builds the examples with CMake against PREFIX_PATH (may be empty: the
# system's) and with the Makefile against PKG_PATH, into $1, and runs both.
build_and_run_examples() {
    label=$1 prefix_path=$2 pkg_path=$3
    out=$work/examples-$label
    rm -rf "$out" && mkdir -p "$out/cmake" "$out/make"

    step "$label: examples with find_package"
    cmake -S "$root/examples" -B "$out/cmake" ${prefix_path:+-DCMAKE_PREFIX_PATH="$prefix_path"} \
        >"$out/cmake.log" 2>&1 || { cat "$out/cmake.log" >&2; fail "$label: configuring the examples"; }
    cmake --build "$out/cmake" -j "$jobs" >>"$out/cmake.log" 2>&1 ||
        { cat "$out/cmake.log" >&2; fail "$label: building the examples with CMake"; }
    sh "$root/examples/run-examples.sh" "$out/cmake" "$sample" || fail "$label: examples built with CMake"

    step "$label: examples with pkg-config"
    env ${pkg_path:+PKG_CONFIG_PATH="$pkg_path"} make -s -C "$root/examples" OUT="$out/make" \
        >"$out/make.log" 2>&1 || { cat "$out/make.log" >&2; fail "$label: building the examples with make"; }
    sh "$root/examples/run-examples.sh" "$out/make" "$sample" || fail "$label: examples built with make"
}

# Every installed header compiles alone, as C++17, with nothing but the
# installed include folder and Qt on the path.
check_installed_headers() {
    includedir=$1
    qt_flags=$(pkg-config --cflags Qt6Core)
    count=0
    for header in $(cd "$includedir" && find zedivi -name '*.h' | sort); do
        printf '#include <%s>\n' "$header" |
            g++ -std=c++17 -fPIC -fsyntax-only -Wall -Wextra -Werror -I"$includedir" $qt_flags -x c++ - ||
            fail "installed header $header does not compile on its own as C++17"
        count=$((count + 1))
    done
    [ "$count" -gt 0 ] || fail "no headers under $includedir/zedivi"
    step "$count installed headers compile on their own as C++17"
}

check_install() {
    build=$work/build
    prefix=$work/prefix
    rm -rf "$prefix"
    step "building and installing to $prefix"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEDIVI_BUILD_TESTS=OFF >"$work/build.log" 2>&1 &&
        cmake --build "$build" -j "$jobs" >>"$work/build.log" 2>&1 &&
        cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
        { tail -n 40 "$work/build.log" "$work/install.log" >&2; fail "build or install"; }

    for f in include/zedivi/zedivi.h include/zedivi/opc/Package.h bin/zedivi \
             lib/libzedivi.so.0 lib/libvudo.so.0 lib/libvudo-storage.so.0 lib/libvudo-recovery.so.0 \
             lib/libvudo-codecs.so.0 \
             lib/cmake/zedivi/zediviConfig.cmake lib/pkgconfig/zedivi.pc; do
        [ -e "$prefix/$f" ] || fail "$f is not installed"
    done
    # Private headers stay in the source tree.
    if find "$prefix/include" -name '*Impl.h' -o -name 'Vudo.h' -o -name 'Unzip.h' | grep -q .; then
        fail "a private header was installed"
    fi
    for lib in "$prefix"/lib/libzedivi.so.0 "$prefix"/lib/libvudo*.so.0 "$prefix"/bin/zedivi; do
        if readelf -d "$lib" | grep -E 'RPATH|RUNPATH' | grep -qF "$root"; then
            fail "$lib keeps a RUNPATH into the build tree"
        fi
    done
    readelf -d "$prefix/lib/libzedivi.so.0" | grep -q 'SONAME.*\[libzedivi\.so\.0\]' || fail "libzedivi's SONAME"
    readelf -d "$prefix/lib/libvudo.so.0" | grep -q 'SONAME.*\[libvudo\.so\.0\]' || fail "libvudo's SONAME"
    env -u LD_LIBRARY_PATH "$prefix/bin/zedivi" inspect "$sample" >/dev/null || fail "the installed command"
    check_recovery "$prefix/bin/zedivi"
    if [ -e "$build/python" ]; then
        step "the installed Python module"
        env -u LD_LIBRARY_PATH PYTHONPATH="$prefix/lib/python3/dist-packages" /usr/bin/python3 -c '
import sys, zedivi
with zedivi.open(sys.argv[1]) as package:
    assert [p.name for p in package.parts()][0] == "word/document.xml"
(record,) = zedivi.scan([sys.argv[1]], jobs=1)
assert record["opened"] and record["parts"] > 0
' "$sample" || fail "the installed Python module"
    fi
    check_installed_headers "$prefix/include"
    build_and_run_examples prefix "$prefix" "$prefix/lib/pkgconfig"
}

# A project that takes zedivi in with add_subdirectory gets the libraries
# and none of the tests, the command or the install rules.
check_subproject() {
    dir=$work/subproject
    rm -rf "$dir" && mkdir -p "$dir/src"
    cat >"$dir/src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(consumer LANGUAGES CXX)
add_subdirectory("$root" zedivi)
foreach(target zedivi_cli test_opc test_include_cxx17)
  if(TARGET \${target})
    message(FATAL_ERROR "add_subdirectory(zedivi) made \${target}")
  endif()
endforeach()
add_executable(read_document "$root/examples/read_document.cpp")
set_target_properties(read_document PROPERTIES CXX_STANDARD 17)
target_link_libraries(read_document PRIVATE zedivi::zedivi)
CMAKE
    step "add_subdirectory: the libraries only"
    cmake -S "$dir/src" -B "$dir/build" >"$dir/log" 2>&1 &&
        cmake --build "$dir/build" -j "$jobs" --target read_document >>"$dir/log" 2>&1 ||
        { tail -n 40 "$dir/log" >&2; fail "a project with add_subdirectory(zedivi)"; }
    [ "$("$dir/build/read_document" "$sample" 1)" = "A zedivi sample" ] || fail "read_document built with add_subdirectory"
}

check_deb() {
    step "building the Debian packages"
    make -s deb >"$work/deb.log" 2>&1 || { tail -n 40 "$work/deb.log" >&2; fail "make deb"; }
    debs=$(ls "$root"/build-deb/*.deb)
    for name in libzedivi0 libzedivi-dev zedivi-tools python3-zedivi; do
        ls "$root"/build-deb/${name}_*.deb >/dev/null 2>&1 || fail "no $name package"
    done
    step "installing $(echo $debs | xargs -n1 basename | tr '\n' ' ')"
    cp $debs "$work/"
    (cd "$work" && $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./*.deb) >"$work/apt.log" 2>&1 ||
        { cat "$work/apt.log" >&2; fail "apt-get install of the packages"; }
    trap 'remove_debs' EXIT
    zedivi inspect "$sample" >/dev/null || fail "the packaged command"
    check_recovery zedivi
    /usr/bin/python3 -c 'import sys, zedivi; assert zedivi.open(sys.argv[1]).parts()' "$sample" ||
        fail "the packaged Python module"
    check_installed_headers /usr/include
    build_and_run_examples deb "" ""
    remove_debs
    trap - EXIT
}

remove_debs() {
    step "removing the packages"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq python3-zedivi zedivi-tools libzedivi-dev libzedivi0 >/dev/null 2>&1 || true
    rm -f "$work"/*.deb
}

mkdir -p "$work"
case $what in
install) check_install ;;
subproject) check_subproject ;;
deb) check_deb ;;
all) check_install && check_subproject && check_deb ;;
*) fail "unknown step '$what' (install, subproject, deb or all)" ;;
esac
step "all passed"
