SHELL := /bin/bash
# Everyday commands; CMake does the real work.
#   make demo   build, then list the bundled sample image
#   make test   build, then run every test (also in two sanitizer builds)

BUILD          ?= build
SANITIZE_BUILD ?= build-sanitize
THREAD_BUILD   ?= build-thread
GENERATOR      ?= $(if $(shell command -v ninja 2>/dev/null),Ninja,Unix Makefiles)
CMAKE_FLAGS    ?=

.PHONY: build demo test test-native test-sanitize sanitize test-sanitize-gcc test-thread clean

CONFIGURE = cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DNERVAKOL_WERROR=ON $(CMAKE_FLAGS)

# The tests are built when GoogleTest is there; `make test` insists on it.
build:
	$(CONFIGURE) -DNERVAKOL_TESTS_REQUIRED=OFF
	cmake --build $(BUILD)

demo: build
	$(BUILD)/nervakol -b 8000 examples/sample.bin

test: test-native test-sanitize test-thread

test-native:
	$(CONFIGURE) -DNERVAKOL_TESTS_REQUIRED=ON
	cmake --build $(BUILD)
	ctest --test-dir $(BUILD) --output-on-failure -j 4

# AddressSanitizer and UndefinedBehaviorSanitizer, built with clang.
sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug -DNERVAKOL_SANITIZE=ON \
	  -DNERVAKOL_WERROR=ON -DNERVAKOL_TESTS_REQUIRED=ON -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD)

test-sanitize: sanitize
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j 4

# AddressSanitizer and UndefinedBehaviorSanitizer again, built with g++ through
# the compiler flags alone, as a packager or a user would build: GCC is stricter
# about what a constant expression may do under the sanitizers.
GCC_SANITIZE_BUILD ?= build-sanitize-gcc
test-sanitize-gcc:
	cmake -S . -B $(GCC_SANITIZE_BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ \
	  "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all" -DNERVAKOL_WERROR=ON \
	  -DNERVAKOL_TESTS_REQUIRED=ON $(CMAKE_FLAGS)
	cmake --build $(GCC_SANITIZE_BUILD)
	ctest --test-dir $(GCC_SANITIZE_BUILD) --output-on-failure -j 4

# ThreadSanitizer, built with clang: the parallel listing's workers and writer.
test-thread:
	cmake -S . -B $(THREAD_BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNERVAKOL_SANITIZE_THREAD=ON \
	  -DNERVAKOL_WERROR=ON -DNERVAKOL_TESTS_REQUIRED=ON -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	cmake --build $(THREAD_BUILD)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(THREAD_BUILD) --output-on-failure -j 4

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(THREAD_BUILD) build-*

# Coverage-guided fuzzing with libFuzzer (clang). FUZZ_SECONDS per target.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := walk command_line interactive firmware elf assembler asm_round_trip

.PHONY: fuzz fuzz-build

fuzz-build:
	cmake -S . -B $(FUZZ_BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNERVAKOL_FUZZ=ON \
	  -DNERVAKOL_TESTS=OFF -DNERVAKOL_WERROR=ON -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD)

fuzz: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/work/$$t $(FUZZ_BUILD)/artifacts; \
	  echo "== $$t for $(FUZZ_SECONDS) s"; \
	  $(FUZZ_BUILD)/fuzz/$${t}_fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/artifacts/$$t- $(FUZZ_BUILD)/work/$$t fuzz/corpus/$$t 2>&1 \
	    | grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)' ; \
	  [ $${PIPESTATUS[0]} -eq 0 ] || exit 1; \
	done

# The Windows executable, cross-compiled with mingw-w64 and tested under wine
# by the same end-to-end tests, with CR LF line ends expected.
WINDOWS_BUILD ?= build-windows

.PHONY: windows test-windows package package-windows

windows:
	cmake --preset windows
	cmake --build $(WINDOWS_BUILD)

# One wine server stays up for the whole run: a program started while the
# previous one's server is shutting down can fail to start at all.
WINE_ENV = WINEDEBUG=-all WINEPREFIX=$(CURDIR)/$(WINDOWS_BUILD)/wine-prefix

test-windows: windows build
	mkdir -p $(WINDOWS_BUILD)/wine-prefix
	$(WINE_ENV) wineserver -p
	$(WINE_ENV) wineboot --init
	$(WINE_ENV) NERVAKOL_TEST_EXECUTABLE=$(abspath $(WINDOWS_BUILD))/nervakol.exe NERVAKOL_TEST_LAUNCHER=wine \
	  NERVAKOL_TEST_CRLF=1 ./$(BUILD)/tests/cli_tests; status=$$?; $(WINE_ENV) wineserver -k; exit $$status

# The .deb from the native build; the Windows .zip needs the cross-compiler.
# The .deb is built on its own: linked dynamically against the system's libc
# and libstdc++, as Debian's packages are, and dated by the last commit
# (SOURCE_DATE_EPOCH), so two builds of one commit give the same packages.
PACKAGE_BUILD ?= build-package
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null || echo 0)
export SOURCE_DATE_EPOCH

package:
	cmake -S . -B $(PACKAGE_BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DNERVAKOL_STATIC=OFF \
	  -DNERVAKOL_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_BUILD)
	cd $(PACKAGE_BUILD) && cpack

package-windows: windows
	cd $(WINDOWS_BUILD) && cpack

# Speed of the whole program against cat, and of the engine alone.
.PHONY: bench
bench:
	bench/run_bench.sh
