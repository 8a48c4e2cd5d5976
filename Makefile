# The two commands of the README:
#   make run [ARGS="ADDRESS PORT COMMAND"]   set up, build vardex and zorvel-sim, run vardex
#   make test                                set up, build and run every test; the last line
#                                            is the summary "N passed, M failed"
# Beside them: bench, fuzz, package, install, uninstall, clean (see the README).

SRC := $(patsubst %/,%,$(dir $(abspath $(lastword $(MAKEFILE_LIST)))))

# gcc in BUILD serves make run, the plain suites and the benchmarks; the
# other folders belong to make test, make fuzz and make package.
BUILD         ?= build
CLANG_BUILD   ?= build-clang
ASAN_BUILD    ?= build-asan
FUZZ_BUILD    ?= build-fuzz
PACKAGE_BUILD ?= build-package
JOBS          ?= $(shell nproc)
FUZZ_SECONDS  ?= 60
PREFIX        ?= /usr/local

# Our own builds treat warnings as errors; a bare CMake configure does not.
CONFIGURE   := cmake -S $(SRC) -G Ninja -DVARDEX_WERROR=ON
GCC_FLAGS   := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEX_TESTS=ON -DVARDEX_BENCH=ON
CLANG_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEX_TESTS=ON -DVARDEX_BENCH=OFF
ASAN_FLAGS  := -DCMAKE_BUILD_TYPE=Debug -DVARDEX_TESTS=ON -DVARDEX_SANITIZE=ON
FUZZ_FLAGS  := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEX_FUZZ=ON -DVARDEX_TESTS=OFF -DVARDEX_BENCH=OFF
GCC_BUILD   := $(BUILD)
export SRC JOBS FUZZ_SECONDS CONFIGURE GCC_BUILD CLANG_BUILD ASAN_BUILD FUZZ_BUILD \
       GCC_FLAGS CLANG_FLAGS ASAN_FLAGS FUZZ_FLAGS

TESTS := $(SRC)/tools/run-tests.sh

.PHONY: all build run test test-plain test-clang test-asan test-fuzz fuzz bench \
        package install uninstall clean deps-run deps-test deps-bench deps-package

all: build

deps-run deps-test deps-bench deps-package: deps-%:
	@$(SRC)/tools/install-deps.sh $*

# make run needs the two programs alone; make test turns the suites on in the same folder.
$(BUILD)/build.ninja: | deps-run
	$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEX_TESTS=OFF -DVARDEX_BENCH=OFF

build: deps-run $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target vardex zorvel-sim manpages

# ARGS is taken as typed, not through a shell: split at blanks, with no glob,
# quote, backslash or $ expansion.
run: export VARDEX_ARGS := $(value ARGS)
run: build
	@$(SRC)/tools/run-vardex.sh $(BUILD)

# A minute of fuzzing, then the suites with gcc, with clang, and with gcc
# under ASan+UBSan; each prints one labelled line, the last line sums them up.
test: deps-test
	@FUZZ_SECONDS=60 $(TESTS) fuzz gcc clang asan

test-plain: deps-test
	@$(TESTS) gcc
test-clang: deps-test
	@$(TESTS) clang
test-asan: deps-test
	@$(TESTS) asan
test-fuzz fuzz: deps-test
	@$(TESTS) fuzz

# Figures are medians of three runs taken in shuffled order, so that a slow
# phase of the machine does not land on one benchmark alone.
BENCH_ARGS ?= --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
bench: deps-bench
	$(CONFIGURE) -B $(BUILD) $(GCC_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b $(BENCH_ARGS); done

# A Release build installed under /usr: vardex_VERSION_ARCH.deb and
# vardex-VERSION-Linux.tar.gz in PACKAGE_BUILD.
package: deps-package
	$(CONFIGURE) -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DVARDEX_TESTS=OFF \
	    -DVARDEX_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack -G "DEB;TGZ"

# vardex and zorvel-sim into PREFIX/bin, their manual pages into
# PREFIX/share/man/man1, the licence and docs into PREFIX/share/doc/vardex (DESTDIR
# is honoured). make uninstall removes what the last install listed.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	cmake --build $(BUILD) --target uninstall

# Every build folder of this Makefile, and the fuzz corpus older versions
# grew in the source tree.
clean:
	rm -rf $(BUILD) $(CLANG_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD) $(SRC)/fuzz/corpus-work
