# Orvane Kiv: the two set-up commands (make run, make test) and helpers.
# Everything builds into build/; every executable lands in build/bin/.

BUILD      ?= build
JOBS       ?= $(shell nproc)
# Most test suites spend their time waiting for a window, a peer or a timer
# rather than computing (the whole suite keeps about four in ten of its
# running tests' cores busy), so on a machine with few cores twice as many
# run at once. The real-time files run alone whatever this number.
TEST_JOBS  ?= $(shell n=$(JOBS); echo $$(( n < 4 ? 2 * n : n )))
GENERATOR  := Ninja
CCACHE     := $(shell command -v ccache 2>/dev/null)

# ccache hits across checkouts in other folders (CI clones afresh): paths
# below the checkout are hashed relative to it.
export CCACHE_BASEDIR  := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# Compiles with a precompiled header are cached only with this sloppiness.
export CCACHE_SLOPPINESS := pch_defines,time_macros

.PHONY: run test bench build deps configure clean

run: build
	$(BUILD)/bin/orkiv

# A real-time test that failed while other processes kept its deciding
# threads from a processor runs again (tests/harness/realtime.py); CTest
# shows only what failed, so every repeat, passed or not, is listed after
# its summary with its cause. The exit status stays CTest's.
REPEATS    := $(BUILD)/test-artifacts/realtime-repeats.txt

test: build
	@rm -f $(REPEATS)
	@status=0; \
	ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS) --timeout 900 || status=$$?; \
	if [ -s $(REPEATS) ]; then \
		echo; echo "Real-time tests repeated, other processes having kept them from a processor:"; \
		cat $(REPEATS); \
	else \
		echo "No real-time test was repeated."; \
	fi; \
	exit $$status

# The benchmark programs are not part of the default build: built here.
bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benches
	@set -e; for b in $(BUILD)/bin/bench_*; do echo "== $$b"; $$b; done

build: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@scripts/install-deps.sh

# Configure once; CMake re-runs itself when a CMakeLists.txt changes. The Opus
# prefix is settled on the first configure (and again after `make clean`).
configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then \
		opus=$$(scripts/opus-prefix.sh); \
		launcher=""; \
		if command -v ccache >/dev/null 2>&1; then \
			launcher="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"; \
		fi; \
		cmake -S . -B $(BUILD) -G $(GENERATOR) -DORKIV_OPUS_PREFIX="$$opus" \
			$$launcher; \
	fi

clean:
	rm -rf $(BUILD)
