# The two commands of the README:
#   make run [ARGS="ADDRESS PORT COMMAND"]   set up, build vardex and zorvel-sim, run vardex
#   make test                                set up, build and run every test; the last line
#                                            is the summary "N passed, M failed"
# Beside them: bench, fuzz, package, check-packages, install, uninstall, clean
# (see the README).

SRC := $(patsubst %/,%,$(dir $(abspath $(lastword $(MAKEFILE_LIST)))))

# gcc in BUILD serves make run, the plain suites and the benchmarks; the
# other folders belong to make test, make fuzz, make package (and install)
# and make check-packages.
BUILD         ?= build
CLANG_BUILD   ?= build-clang
ASAN_BUILD    ?= build-asan
FUZZ_BUILD    ?= build-fuzz
PACKAGE_BUILD ?= build-package
DEBIAN_BUILD  ?= build-debian
JOBS          ?= $(shell nproc)
FUZZ_SECONDS  ?= 60
PREFIX        ?= /usr/local

# Our own builds treat warnings as errors; a bare CMake configure does not.
CONFIGURE   := cmake -S $(SRC) -G Ninja -DVARDEX_WERROR=ON
# The suites of make test include the workflow tests (make run), which a
# package build's plain ctest leaves out.
SUITES      := -DVARDEX_TESTS=ON -DVARDEX_WORKFLOW_TESTS=ON
GCC_FLAGS   := -DCMAKE_BUILD_TYPE=RelWithDebInfo $(SUITES) -DVARDEX_BENCH=ON
CLANG_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo $(SUITES) -DVARDEX_BENCH=OFF
ASAN_FLAGS  := -DCMAKE_BUILD_TYPE=Debug $(SUITES) -DVARDEX_SANITIZE=ON
FUZZ_FLAGS  := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEX_FUZZ=ON -DVARDEX_TESTS=OFF -DVARDEX_BENCH=OFF
GCC_BUILD   := $(BUILD)
export SRC JOBS FUZZ_SECONDS CONFIGURE GCC_BUILD CLANG_BUILD ASAN_BUILD FUZZ_BUILD \
       GCC_FLAGS CLANG_FLAGS ASAN_FLAGS FUZZ_FLAGS

TESTS := $(SRC)/tools/run-tests.sh

.PHONY: all build run test test-plain test-clang test-asan test-fuzz fuzz bench \
        package check-packages install uninstall clean deps-run deps-test deps-bench deps-package \
        deps-check-packages

all: build

deps-run deps-test deps-bench deps-package deps-check-packages: deps-%:
	@$(SRC)/tools/install-deps.sh $*

# make run needs the two programs alone; make test turns the suites on in the same folder.
$(BUILD)/build.ninja: | deps-run
	$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEX_TESTS=OFF -DVARDEX_BENCH=OFF

build: deps-run $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target vardex zorvel-sim compressed-docs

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

# A Release build for /usr in PACKAGE_BUILD: the packages are made from it,
# and make install installs it (stripped) where PREFIX says.
RELEASE_CONFIGURE := $(CONFIGURE) -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release \
    -DVARDEX_TESTS=OFF -DVARDEX_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr

# vardex_VERSION_ARCH.deb and vardex-VERSION-Linux.tar.gz in PACKAGE_BUILD.
package: deps-package
	$(RELEASE_CONFIGURE)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack -G "DEB;TGZ"

# The Debian package built as a distribution builds it (dpkg-buildpackage on a
# copy of the tree, suites included) and the one of make package, each
# checked by lintian: no error, no warning. Then make install and make
# uninstall into a scratch folder. Builds everything once more, so it is not
# part of make test.
check-packages: deps-check-packages package
	@$(SRC)/tools/check-packages.sh $(DEBIAN_BUILD) $(PACKAGE_BUILD)

# vardex and zorvel-sim into PREFIX/bin, their manual pages into
# PREFIX/share/man/man1, the licence, changelog and docs into
# PREFIX/share/doc/vardex, both programs' bash completions into
# PREFIX/share/bash-completion/completions (DESTDIR is honoured): optimised
# and stripped. It installs no system package: it names what the build
# lacks and stops. make uninstall removes what that install made and nothing
# has changed since, then the folders it made once they are empty.
install:
	@$(SRC)/tools/install-deps.sh --check run
	$(RELEASE_CONFIGURE)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target vardex zorvel-sim compressed-docs
	cmake --install $(PACKAGE_BUILD) --prefix $(PREFIX) --strip

uninstall:
	@cmake -D RECORD=$(abspath $(PACKAGE_BUILD))/install_record.txt -P $(SRC)/cmake/Uninstall.cmake

# Every build folder of this Makefile and of bench/static_runtime.sh, and the
# fuzz corpus older versions grew in the source tree.
clean:
	rm -rf $(BUILD) $(CLANG_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD) $(DEBIAN_BUILD) build-runtime \
	    $(SRC)/fuzz/corpus-work
