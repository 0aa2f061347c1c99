# Quillmar: top-level build. Every target installs what is missing first.
#   make demo   build, pack the example into an installer and run it
#   make test   build everything and run every test
#   make bench  build and run the benchmarks
TOP       := $(CURDIR)
B         := $(TOP)/build
CMAKE     := cmake -G Ninja -Wno-dev -DQLM_BUILD_DIR=$(B)
JOBS      ?= $(shell nproc)

.PHONY: all deps configure build test demo bench clean
all: build

deps:
	@$(TOP)/tools/install-deps.sh

$(B)/host/build.ninja: | deps
	$(CMAKE) -S $(TOP) -B $(B)/host -DQLM_FLAVOR=host
$(B)/asan/build.ninja: | deps
	$(CMAKE) -S $(TOP) -B $(B)/asan -DQLM_FLAVOR=asan -DCMAKE_BUILD_TYPE=Debug
$(B)/fuzz/build.ninja: | deps
	$(CMAKE) -S $(TOP) -B $(B)/fuzz -DQLM_FLAVOR=fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
$(B)/win-x86/build.ninja: | deps
	$(CMAKE) -S $(TOP) -B $(B)/win-x86 -DCMAKE_TOOLCHAIN_FILE=$(TOP)/cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DQLM_BUILD_TESTS=OFF -DQLM_STUB_OUTPUT=$(B)/stub/quillmar-sfx-x86.exe
$(B)/win-x64/build.ninja: | deps
	$(CMAKE) -S $(TOP) -B $(B)/win-x64 -DCMAKE_TOOLCHAIN_FILE=$(TOP)/cmake/mingw-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DQLM_STUB_OUTPUT=$(B)/stub/quillmar-sfx-x64.exe

FLAVORS := host win-x86 win-x64 asan fuzz
configure: $(foreach f,$(FLAVORS),$(B)/$(f)/build.ninja)

# The stubs come first: the host tests pack them into installers.
build: configure
	cmake --build $(B)/win-x86 -j $(JOBS)
	cmake --build $(B)/win-x64 -j $(JOBS)
	cmake --build $(B)/host -j $(JOBS)
	cmake --build $(B)/asan -j $(JOBS)
	cmake --build $(B)/fuzz -j $(JOBS)

test: build
	@$(TOP)/tools/run-tests.sh $(B)

demo: build
	@$(TOP)/tools/demo.sh $(B)

bench: deps $(B)/host/build.ninja build
	@$(TOP)/tools/bench.sh $(B)

clean:
	rm -rf $(B)
