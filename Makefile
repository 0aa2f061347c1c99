# Quillmar: top-level build. Every target installs the packages it needs
# when they are missing (tools/install-deps.sh, one group per target).
#   make demo   build, pack the example into an installer and run it
#   make test   build everything and run every test
#   make bench  build and run the benchmarks
#   make install [PREFIX=/usr/local] [DESTDIR=]  install the tool, its stubs,
#               man page, completion and documents (needs only what builds them)
TOP       := $(CURDIR)
B         := $(TOP)/build
CMAKE     := cmake -G Ninja -Wno-dev -DQLM_BUILD_DIR=$(B)
JOBS      ?= $(shell nproc)
PREFIX    ?= /usr/local
# The package group of tools/install-deps.sh, and whether the trees that
# this run configures build tests and benchmarks: install and demo need
# neither (nor their packages).
DEPS      := test
TESTS     := ON
install: DEPS := build
install: TESTS := OFF
demo: DEPS := demo
demo: TESTS := OFF
bench: DEPS := bench

.PHONY: all deps configure build tests-on test demo bench install clean
all: build

deps:
	@$(TOP)/tools/install-deps.sh $(DEPS)

$(B)/host/build.ninja: | deps
	$(CMAKE) -S $(TOP) -B $(B)/host -DQLM_FLAVOR=host -DQLM_BUILD_TESTS=$(TESTS) -DQLM_BUILD_BENCH=$(TESTS)
$(B)/asan/build.ninja: | deps
	$(CMAKE) -S $(TOP) -B $(B)/asan -DQLM_FLAVOR=asan -DCMAKE_BUILD_TYPE=Debug
$(B)/fuzz/build.ninja: | deps
	$(CMAKE) -S $(TOP) -B $(B)/fuzz -DQLM_FLAVOR=fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
$(B)/win-x86/build.ninja: | deps
	$(CMAKE) -S $(TOP) -B $(B)/win-x86 -DCMAKE_TOOLCHAIN_FILE=$(TOP)/cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DQLM_BUILD_TESTS=OFF -DQLM_STUB_OUTPUT=$(B)/stub/quillmar-sfx-x86.exe
$(B)/win-x64/build.ninja: | deps
	$(CMAKE) -S $(TOP) -B $(B)/win-x64 -DCMAKE_TOOLCHAIN_FILE=$(TOP)/cmake/mingw-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DQLM_BUILD_TESTS=$(TESTS) \
	  -DQLM_STUB_OUTPUT=$(B)/stub/quillmar-sfx-x64.exe

FLAVORS := host win-x86 win-x64 asan fuzz
configure: $(foreach f,$(FLAVORS),$(B)/$(f)/build.ninja)

# Trees that make install or make demo configured leave out the tests and
# benchmarks; every other target turns them on again.
tests-on: configure
	@for tree in host win-x64; do \
	  if grep -qs '^QLM_BUILD_TESTS:BOOL=OFF' $(B)/$$tree/CMakeCache.txt; then \
	    echo "Turning the tests on in $(B)/$$tree"; \
	    cmake -S $(TOP) -B $(B)/$$tree -DQLM_BUILD_TESTS=ON -DQLM_BUILD_BENCH=ON >/dev/null || exit 1; \
	  fi; \
	done

# The stubs come first: the host tests pack them into installers.
build: deps tests-on
	cmake --build $(B)/win-x86 -j $(JOBS)
	cmake --build $(B)/win-x64 -j $(JOBS)
	cmake --build $(B)/host -j $(JOBS)
	cmake --build $(B)/asan -j $(JOBS)
	cmake --build $(B)/fuzz -j $(JOBS)

test: build
	@$(TOP)/tools/run-tests.sh $(B)

# The demo runs the two stubs, each Windows tree's hello.exe and the tool:
# it builds those alone, without tests and without the asan and fuzz trees.
demo: deps $(B)/host/build.ninja $(B)/win-x86/build.ninja $(B)/win-x64/build.ninja
	cmake --build $(B)/win-x86 -j $(JOBS) --target qlm_stub hello
	cmake --build $(B)/win-x64 -j $(JOBS) --target qlm_stub hello
	cmake --build $(B)/host -j $(JOBS) --target quillmar
	@$(TOP)/tools/demo.sh $(B)

# The install rules live in the host tree (packaging/); the stubs they install
# come from the two Windows trees, built first.
install: deps $(B)/host/build.ninja $(B)/win-x86/build.ninja $(B)/win-x64/build.ninja
	cmake --build $(B)/win-x86 -j $(JOBS) --target qlm_stub
	cmake --build $(B)/win-x64 -j $(JOBS) --target qlm_stub
	cmake --build $(B)/host -j $(JOBS) --target quillmar qlm_completion
	DESTDIR="$(DESTDIR)" cmake --install $(B)/host --prefix "$(PREFIX)"

bench: deps build
	@$(TOP)/tools/bench.sh $(B)

clean:
	rm -rf $(B)
