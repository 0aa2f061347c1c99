# qlm_stub_variant(<library> [SIZE] [EXCLUDE <source>...])
#
# In Windows builds, <library>_stub: the library's sources built again for
# the stub, without C++ exceptions and RTTI (a failure ends the stub's run
# where it is raised, through its own KV_Raise), so that the stub carries no
# unwinder. Linked to the _stub variants of the library's qlm_ dependencies.
# Call it in the library's own directory, after its sources are complete, so
# that per-file settings of that directory apply to both builds. SIZE: the
# variant is compiled for size above all, like the stub's own code
# (QLM_STUB_SIZE_OPTIONS), for libraries whose code runs once a file or a
# record, not once a byte (per-file options, such as -O2 for a hot loop,
# still come after them).

# How the stub and its library variants are compiled. On i686 nothing reads
# unwind tables once there are no exceptions; x86_64 keeps them, as the
# system's own exception dispatch walks its frames through them. On i686 the
# stack is kept aligned to 4 bytes, all that the system and the Win32 calling
# conventions promise (16, the compiler's default, serves only SSE code,
# which an i686 build does not contain), so frames are not padded to 16;
# its functions keep no frame pointer (nothing walks the frames); and its
# static data is aligned as the ABI asks (-malign-data=abi), not every
# array of 32 bytes or more to 32 for vector code, which pads the texts.
set(QLM_STUB_COMPILE_OPTIONS -fno-exceptions -fno-rtti)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  list(APPEND QLM_STUB_COMPILE_OPTIONS -fno-asynchronous-unwind-tables
    -mpreferred-stack-boundary=2 -fomit-frame-pointer -malign-data=abi)
endif()

# Code that runs once a file or a chunk at the most: -Oz, and no jump
# tables (a switch's table of addresses sits in the read-only data, with a
# relocation for each entry on i686: more bytes than the compares it saves).
set(QLM_STUB_SIZE_OPTIONS -Oz -fno-jump-tables)

function(qlm_stub_variant library)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 ARG "SIZE" "" "EXCLUDE")
  get_target_property(sources ${library} SOURCES)
  if(ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${ARG_EXCLUDE})
  endif()
  add_library(${library}_stub STATIC ${sources})
  target_compile_options(${library}_stub PRIVATE ${QLM_STUB_COMPILE_OPTIONS})
  if(ARG_SIZE)
    target_compile_options(${library}_stub PRIVATE ${QLM_STUB_SIZE_OPTIONS})
  endif()
  get_target_property(dependencies ${library} LINK_LIBRARIES)
  foreach(dependency IN LISTS dependencies)
    if(dependency MATCHES "^qlm_")
      target_link_libraries(${library}_stub PUBLIC ${dependency}_stub)
    endif()
  endforeach()
endfunction()
