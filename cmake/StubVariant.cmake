# qlm_stub_variant(<library> [EXCLUDE <source>...])
#
# In Windows builds, <library>_stub: the library's sources built again for
# the stub, without C++ exceptions and RTTI (a failure ends the stub's run
# where it is raised, through its own KV_Raise), so that the stub carries no
# unwinder. Linked to the _stub variants of the library's qlm_ dependencies.
# Call it in the library's own directory, after its sources are complete, so
# that per-file settings of that directory apply to both builds.

# How the stub and its library variants are compiled. On i686 nothing reads
# unwind tables once there are no exceptions; x86_64 keeps them, as the
# system's own exception dispatch walks its frames through them. On i686 the
# stack is kept aligned to 4 bytes, all that the system and the Win32 calling
# conventions promise (16, the compiler's default, serves only SSE code,
# which an i686 build does not contain), so frames are not padded to 16;
# and its functions keep no frame pointer (nothing walks the frames).
set(QLM_STUB_COMPILE_OPTIONS -fno-exceptions -fno-rtti)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  list(APPEND QLM_STUB_COMPILE_OPTIONS -fno-asynchronous-unwind-tables -mpreferred-stack-boundary=2 -fomit-frame-pointer)
endif()

function(qlm_stub_variant library)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "EXCLUDE")
  get_target_property(sources ${library} SOURCES)
  if(ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${ARG_EXCLUDE})
  endif()
  add_library(${library}_stub STATIC ${sources})
  target_compile_options(${library}_stub PRIVATE ${QLM_STUB_COMPILE_OPTIONS})
  get_target_property(dependencies ${library} LINK_LIBRARIES)
  foreach(dependency IN LISTS dependencies)
    if(dependency MATCHES "^qlm_")
      target_link_libraries(${library}_stub PUBLIC ${dependency}_stub)
    endif()
  endforeach()
endfunction()
