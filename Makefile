# Everyday commands; CMake does the real work.
#   make demo   build, then list the bundled sample image
#   make test   build, then run every test (also in a sanitizer build)

BUILD          ?= build
SANITIZE_BUILD ?= build-sanitize
GENERATOR      ?= $(if $(shell command -v ninja 2>/dev/null),Ninja,Unix Makefiles)
CMAKE_FLAGS    ?=

.PHONY: build demo test test-native test-sanitize sanitize clean

build:
	cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DNERVAKOL_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)

demo: build
	./$(BUILD)/nervakol -b 8000 examples/sample.bin

test: test-native test-sanitize

test-native: build
	ctest --test-dir $(BUILD) --output-on-failure -j 4

# AddressSanitizer and UndefinedBehaviorSanitizer, built with clang.
sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug -DNERVAKOL_SANITIZE=ON \
	  -DNERVAKOL_WERROR=ON -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD)

test-sanitize: sanitize
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j 4

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) build-*
