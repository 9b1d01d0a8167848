# Kestrine: `make test` and `make demo` do all the set-up on a fresh Debian 12 machine.
BUILD        ?= build
BENCH_BUILD  ?= build-bench
RELEASE_BUILD ?= build-release
PREFIX       ?= /usr/local
FUZZ_BUILD   ?= build-fuzz
# How long each fuzzer runs: FUZZ_SECONDS for `make fuzz`, TEST_FUZZ_SECONDS within `make test`.
FUZZ_SECONDS ?= 300
TEST_FUZZ_SECONDS ?= 20
JOBS         ?= $(shell nproc)
SUDO         := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Only what the build, the tests and the demo need.
PACKAGES := cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev \
            libbenchmark-dev libsqlite3-dev libssl-dev python3 xvfb xauth
PACKAGES += openssh-server openssh-client putty-tools  # the tunnel's clients and a real sshd for its tests
PACKAGES += qt6-tools-dev qt6-documentation-tools  # Qt's help engine and the help generator
PACKAGES += fonts-dejavu-core  # the one font package the screenshots are drawn with
PACKAGES += openbox wmctrl x11-utils  # a window manager under Xvfb for the stacking test, and xprop
PACKAGES += xdotool imagemagick poppler-utils xclip  # the acceptance run: XTest input, pictures, PDF pages, the clipboard
PACKAGES += clang libclang-rt-14-dev  # the fuzzers: clang with libFuzzer
PACKAGES += clang-format  # the format check of the sources
PACKAGES += groff-base man-db bash sqlite3  # the manual pages rendered, the completion run, the CLI bench's baseline
PACKAGES += dpkg-dev file lintian  # the Debian packages: their dependencies, stripping, and checks
PACKAGES += libxlsxwriter-dev python3-openpyxl  # the workbook export, and reading it back in tests
PACKAGES += g++-mingw-w64-x86-64-posix wine64 wine  # the Windows build and its tests under Wine
WINDOWS_BUILD ?= build-windows

.PHONY: windows windows-test fuzz fuzz-build deps configure build test bench demo screenshots release install package clean

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	    echo "Installing:" $$missing; \
	    $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

# The test build fails on any warning, and compiles the benchmarks (never runs them) so they keep
# building.
configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRINE_SANITIZE=ON \
	    -DKESTRINE_WERROR=ON -DKESTRINE_BENCH=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The package test makes a release build of its own, so it runs alone, with the build's jobs.
test: build
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	    LSAN_OPTIONS=suppressions=$(CURDIR)/tests/support/lsan.supp QT_QPA_PLATFORM=offscreen \
	    KESTRINE_SOURCE_DIR=$(CURDIR) KESTRINE_BINARY_DIR=$(CURDIR)/$(BUILD) \
	    ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS) --timeout 600 \
	    -LE package
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) ctest --test-dir $(BUILD) --output-on-failure \
	    --no-tests=error -L package --timeout 1200
	$(MAKE) --no-print-directory windows-test
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(TEST_FUZZ_SECONDS)

# The toolkit-free core and kestrine-cli for Windows (MinGW-w64, linked statically), and their
# tests under Wine.
windows: deps
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	    -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

windows-test: windows
	JOBS=$(JOBS) KESTRINE_SOURCE_DIR=$(CURDIR) KESTRINE_BINARY_DIR=$(CURDIR)/$(BUILD) \
	    scripts/wine_tests $(WINDOWS_BUILD)

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRINE_BENCH=ON -DKESTRINE_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	bench/run $(BENCH_BUILD)

# What users install: an optimised build of its own, never the sanitizer build.
release: deps
	cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRINE_TESTS=OFF
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

install: release
	cmake --install $(RELEASE_BUILD) --prefix $(PREFIX)

# The Debian packages kestrine, kestrine-cli and orvane-sim in $(RELEASE_BUILD)/packages/.
package: release
	cpack --config $(RELEASE_BUILD)/CPackConfig.cmake -B $(CURDIR)/$(RELEASE_BUILD)/packages
	@ls $(RELEASE_BUILD)/packages/*.deb

# Every picture in docs/screenshots/, drawn with pinned fonts.
screenshots: build
	scripts/screenshots $(BUILD)

# The libFuzzer harnesses of fuzz/, built with clang apart from the other builds, each run for
# FUZZ_SECONDS from its seed corpus in fuzz/corpus/; a crash fails the target.
fuzz-build: deps
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DKESTRINE_FUZZ=ON -DKESTRINE_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target kestrine_fuzzers

fuzz: fuzz-build
	scripts/run_fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

demo: build
	scripts/demo $(BUILD)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(RELEASE_BUILD) $(WINDOWS_BUILD)
