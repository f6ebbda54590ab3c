# make           set up and build everything (the library, the tool, the tests)
# make demo      set up, build the library and the tool alone, and run the
#                tool on the sample package
# make test      set up, build, and run every test
# make sanitize  the test suite again, built with ASan and UBSan
# make bench     build and run the benchmarks
# make memcheck  the test programs of the build under valgrind's memcheck
# make tsan      the multi-threaded tests built with ThreadSanitizer
# make compare   the side-by-side benchmark: zedivi, the floor and other
#                readers on the same generated packages (bench/compare)
# make fuzz      build the fuzz targets with clang and run each over its seeds
#                for FUZZ_TIME seconds, with its dictionary of keywords
# make install   build and install under PREFIX (default /usr/local)
# make deb       the Debian packages libzedivi0, libzedivi-dev, zedivi-tools
#                in build-deb/
# make check-install  install under a fresh prefix and build and run the
#                examples against it (find_package and pkg-config), then the
#                same against the Debian packages (installed, then removed)
# make naming    rename the data members that break the naming rule
#                (.clang-tidy) with clang-tidy; make naming-check lists them

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all setup configure build demo test sanitize memcheck tsan bench compare fuzz naming naming-check install deb check-install clean

all: build

setup:
	@sh scripts/setup.sh

configure: setup
	cmake -S . -B $(BUILD) -DZEDIVI_WERROR=ON $(CMAKE_FLAGS) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target zedivi_cli
	$(BUILD)/tools/zedivi inspect samples/sample.docx

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize: setup
	$(MAKE) test BUILD=build-sanitize CMAKE_FLAGS="-DZEDIVI_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

# Every test program of $(BUILD) as `make test` built it, under memcheck
# (scripts/memcheck.sh): no error, no definite or indirect leak; the
# tool that the tests start runs under memcheck too.
memcheck: build
	sh scripts/memcheck.sh $(BUILD) $(JOBS)

# The multi-threaded tests (those whose names hold "Thread" or "Concurrent")
# built with ThreadSanitizer; scripts/tsan.supp names glibc's and glib's
# own races. TSAN_FILTER widens or narrows the choice.
TSAN_FILTER ?= *Thread*:*Concurrent*
TSAN_FLAGS = -fsanitize=thread -fno-omit-frame-pointer
tsan: setup
	cmake -S . -B build-tsan -DZEDIVI_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_FLAGS="$(TSAN_FLAGS)" -DCMAKE_CXX_FLAGS="$(TSAN_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
	cmake --build build-tsan -j $(JOBS)
	@status=0; for t in $$(find build-tsan/tests -type f -name 'test_*' -perm -u+x | sort); do \
	  if (cd $$(dirname $$t) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan.supp" \
	      ./$$(basename $$t) --gtest_filter='$(TSAN_FILTER)' >$$(basename $$t).tsan.log 2>&1); then \
	    echo "tsan: $$(basename $$t): $$(grep -c '^\[       OK' $$(dirname $$t)/$$(basename $$t).tsan.log) tests passed"; \
	  else \
	    tail -n 60 $$(dirname $$t)/$$(basename $$t).tsan.log; echo "tsan: $$(basename $$t) failed"; status=1; \
	  fi; \
	done; exit $$status

# Installs the Debian packages named in $(1) that are missing.
define install_missing
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' "$$p" 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  sudo=""; [ "$$(id -u)" -eq 0 ] || sudo=sudo; \
	  echo "installing$$missing" >&2; \
	  $$sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

# The registry benchmark's baseline is a gperf table made at build time;
# the package reader of bench/compare runs on mimalloc.
BENCH_PACKAGES = gperf libmimalloc-dev

bench: setup
	$(call install_missing,$(BENCH_PACKAGES))
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZEDIVI_BUILD_BENCH=ON -DZEDIVI_BUILD_TESTS=OFF >/dev/null
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

# The script installs what its readers need (a JDK, Apache POI,
# python-docx) and builds what it runs.
compare: setup
	$(call install_missing,$(BENCH_PACKAGES))
	JOBS=$(JOBS) bench/compare

FUZZ_TIME ?= 30
FUZZERS = fuzz_uri fuzz_dom fuzz_package fuzz_parts fuzz_tokens fuzz_zip fuzz_storage
FUZZ_PACKAGES = clang libclang-rt-14-dev

# New inputs go to build-fuzz/corpus/NAME; the committed seeds stay as they
# are. fuzz/dict/NAME.dict holds the keywords of each target's format. A
# crash, leak, timeout or sanitizer report stops the run, and the
# log's tail names the reproducer file.
fuzz: setup
	$(call install_missing,$(FUZZ_PACKAGES))
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DZEDIVI_BUILD_FUZZ=ON -DZEDIVI_BUILD_TESTS=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target $(FUZZERS)
	@for f in $(FUZZERS); do \
	  mkdir -p build-fuzz/corpus/$$f; \
	  if build-fuzz/fuzz/$$f -max_total_time=$(FUZZ_TIME) -timeout=10 -rss_limit_mb=2048 \
	       -dict=fuzz/dict/$$f.dict -artifact_prefix=build-fuzz/$$f- build-fuzz/corpus/$$f fuzz/corpus/$$f >build-fuzz/$$f.log 2>&1; then \
	    echo "$$f: $$(grep '^Done' build-fuzz/$$f.log)"; \
	  else \
	    tail -n 40 build-fuzz/$$f.log; echo "$$f: failed (log: build-fuzz/$$f.log)"; exit 1; \
	  fi; \
	done

# The naming rule of .clang-tidy, over every source file of the tree that a
# clang build of everything compiles (build-naming/, benchmarks and fuzz
# targets included, hence gperf). `make naming` renames declarations and
# uses together and is safe to run again; `make naming-check` fails while
# any member breaks the rule.
NAMING_PACKAGES = clang clang-tidy clang-tools gperf

naming: setup
	$(call install_missing,$(NAMING_PACKAGES))
	JOBS=$(JOBS) python3 scripts/naming.py --fix

naming-check: setup
	$(call install_missing,$(NAMING_PACKAGES))
	JOBS=$(JOBS) python3 scripts/naming.py --check

PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Installed under /usr, so that the libraries land in the multiarch folder
# and carry no RUNPATH.
deb: setup
	cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DZEDIVI_BUILD_TESTS=OFF >/dev/null
	cmake --build build-deb -j $(JOBS)
	rm -f build-deb/*.deb
	cd build-deb && cpack -G DEB

check-install: setup
	JOBS=$(JOBS) sh scripts/check-install.sh

clean:
	rm -rf build build-sanitize build-tsan build-bench build-fuzz build-deb build-check build-naming
