# Quillmar: top-level build. Every target installs what is missing first.
#   make demo   build, pack the example into an installer and run it
#   make test   build everything and run every test
#   make bench  build and run the benchmarks
#   make install [PREFIX=/usr/local] [DESTDIR=]  install the tool, its stubs,
#               man page, completion and documents
TOP       := $(CURDIR)
B         := $(TOP)/build
CMAKE     := cmake -G Ninja -Wno-dev -DQLM_BUILD_DIR=$(B)
JOBS      ?= $(shell nproc)
PREFIX    ?= /usr/local

.PHONY: all deps configure build test demo bench install clean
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

# The demo runs the two stubs, each Windows tree's hello.exe and the tool:
# it builds those alone, without tests and without the asan and fuzz trees.
demo: $(B)/host/build.ninja $(B)/win-x86/build.ninja $(B)/win-x64/build.ninja
	cmake --build $(B)/win-x86 -j $(JOBS) --target qlm_stub hello
	cmake --build $(B)/win-x64 -j $(JOBS) --target qlm_stub hello
	cmake --build $(B)/host -j $(JOBS) --target quillmar
	@$(TOP)/tools/demo.sh $(B)

# The install rules live in the host tree (packaging/); the stubs they install
# come from the two Windows trees, built first.
install: $(B)/host/build.ninja $(B)/win-x86/build.ninja $(B)/win-x64/build.ninja
	cmake --build $(B)/win-x86 -j $(JOBS) --target qlm_stub
	cmake --build $(B)/win-x64 -j $(JOBS) --target qlm_stub
	cmake --build $(B)/host -j $(JOBS) --target quillmar qlm_completion
	DESTDIR="$(DESTDIR)" cmake --install $(B)/host --prefix "$(PREFIX)"

bench: deps $(B)/host/build.ninja build
	@$(TOP)/tools/bench.sh $(B)

clean:
	rm -rf $(B)
