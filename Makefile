# make demo      set up, build, and run the zedivi tool on the sample package
# make test      set up, build, and run every test
# make sanitize  the test suite again, built with ASan and UBSan
# make bench     build and run the benchmarks

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: setup build demo test sanitize bench clean

setup:
	@sh scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DZEDIVI_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(BUILD)/tools/zedivi inspect samples/sample.docx

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize: setup
	$(MAKE) test BUILD=build-sanitize CMAKE_FLAGS="-DZEDIVI_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

bench: setup
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZEDIVI_BUILD_BENCH=ON -DZEDIVI_BUILD_TESTS=OFF >/dev/null
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build build-sanitize build-bench
