# The entry points: `make run`, `make check` (the everyday loop) and `make test` (the full run
# CI uses). Each installs what is missing first.
JOBS ?= $(shell nproc)
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
ARGS ?=
# Every test pass brings its own display: an Xvfb server, drawn by Mesa's llvmpipe.
XVFB = bash tools/with-xvfb.sh
# The leaks that SDL's libdbus and Mesa's driver leave at exit, never the engine's own. The
# leak check's own thread now and then crashed at the exit of a live renderer test, reading a
# dynamic-TLS range with nonsense bounds: it is not told of dynamic TLS; static TLS, stacks and
# globals are still searched.
LSAN = ASAN_OPTIONS=intercept_tls_get_addr=0 LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan-suppressions.txt
# The races TSan sees inside Mesa's own uninstrumented threads, never the engine's.
TSAN = TSAN_OPTIONS=suppressions=$(CURDIR)/tools/tsan-suppressions.txt

.PHONY: all deps build sanitize-build tsan-build run check test bench clean

all: build

deps:
	bash tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# clang with AddressSanitizer, UndefinedBehaviorSanitizer and the libFuzzer targets.
sanitize-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DVEXMOR_SANITIZE=address -DVEXMOR_FUZZ=ON -DVEXMOR_BENCH=OFF
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)

# ThreadSanitizer runs every test but those labelled no_tsan (see vexmor_no_tsan).
tsan-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVEXMOR_SANITIZE=thread -DVEXMOR_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS)

# The engine on a real map with the test tree's stand-ins for the game modules: the test sgame
# puts the player at the map's first spawn point, the test cgame draws the view from its eye.
# The words are kept in one list, which the process test of `make run` reads too.
MAP ?= oa_bases3
RUN_WORDS = $(shell grep -v '^\#' tools/run-words.txt) +map $(MAP)

run: build
	cd $(BUILD) && ./vexmor $(RUN_WORDS) $(ARGS)

# One configuration (RelWithDebInfo), built and tested: quick enough to run before every commit.
check: build
	$(XVFB) ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 600

test: build sanitize-build tsan-build
	$(TSAN) $(XVFB) ctest --test-dir $(TSAN_BUILD) -j $(JOBS) --output-on-failure --timeout 600 -LE no_tsan
	$(XVFB) ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 600
	$(LSAN) $(XVFB) ctest --test-dir $(SANITIZE_BUILD) -j $(JOBS) --output-on-failure --timeout 600

bench: build
	$(BUILD)/vexmor_bench

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(TSAN_BUILD)
