# make demo: install dependencies, build, run the main job.
# make test: install dependencies, build twice (plain and ASan+UBSan), run every test.
# make package: the Debian package build/zul_<version>_<arch>.deb.
JOBS ?= $(shell nproc)
BUILD := build
ASAN := build-asan
FUZZ := build-fuzz
FUZZ_SECONDS ?= 20
CAMPAIGN_SECONDS ?= 1800
CAMPAIGN_JOBS ?= 2

.PHONY: all deps build build-asan demo package test test-plain test-asan fuzz fuzz-build fuzz-smoke fuzz-campaign bench clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN)/build.ninja:
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZUL_SANITIZE=ON -DZUL_BENCH=OFF \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)

demo: build
	@scripts/demo $(BUILD)/zul

# The binary, zul(1), the bash completion, README and the copyright file.
package: build
	cd $(BUILD) && cpack -G DEB

test: test-plain test-asan fuzz-smoke

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

$(FUZZ)/build.ninja:
	cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUL_FUZZ=ON -DZUL_BENCH=OFF \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14

fuzz-build: deps $(FUZZ)/build.ninja
	cmake --build $(FUZZ) -j $(JOBS)

# Runs each fuzz target for FUZZ_SECONDS on a copy of its seed corpus.
fuzz: fuzz-build
	@scripts/run-fuzzers $(FUZZ) $(FUZZ_SECONDS)

# A long run of every target on persistent corpora under fuzz-campaign/;
# findings land in fuzz-campaign/artifacts/.
fuzz-campaign: fuzz-build
	@scripts/fuzz-campaign $(FUZZ) $(CAMPAIGN_SECONDS) $(CAMPAIGN_JOBS) fuzz-campaign

# Part of make test: each target for $(FUZZ_SECONDS) s on its corpus, when
# clang-14 is present (scripts/install-deps installs it; the guard keeps
# make test usable without it).
fuzz-smoke:
	@if command -v clang++-14 >/dev/null 2>&1; then \
	  $(MAKE) --no-print-directory fuzz; \
	else \
	  echo "clang++-14 not found: skipping the fuzz step"; \
	fi

# The in-process benchmarks, then whole processes side by side
# (scripts/bench-cold: zul verify against pngcheck and unzip;
# scripts/fetch-bench: zul fetch from a local nginx against a plain download
# and zul import; scripts/server-bench: wrk against the local server and
# nginx; scripts/page-bench.js: opening pages in headless Chromium against
# the same HTML from nginx; scripts/library-bench: commands and the local
# API on libraries of 1,000 and 10,000 objects, ZUL_BENCH_LARGE=1 adds
# 50,000 and 100,000; scripts/preview-bench.js: a saved edit to the new
# render in `zul open DIRECTORY` against preparing and rendering in
# process).
bench: build
	@for b in $(BUILD)/*_bench; do [ -x "$$b" ] && "$$b"; done; true
	@scripts/bench-cold $(BUILD)/zul
	@scripts/fetch-bench
	@scripts/server-bench
	@node scripts/page-bench.js
	@scripts/library-bench
	@node scripts/preview-bench.js

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ)
