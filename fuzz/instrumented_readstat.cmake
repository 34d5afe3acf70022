# For the fuzz builds only: ReadStat compiled from its release source beside the project
# (../shared/third-party), with the same instrumentation as our code, so that libFuzzer is
# guided by ReadStat's own branches and the sanitizers see inside it. The archive is unpacked
# into the build folder at configure time; nothing of it enters the repository. Without the
# archive, Debian's library is kept and the build says so.
#
# Sets READSTAT_LIBRARY and READSTAT_INCLUDE_DIR for the rest of the build; Debian's stay in
# DEBIAN_READSTAT_LIBRARY and DEBIAN_READSTAT_INCLUDE_DIR.

set(DEBIAN_READSTAT_LIBRARY "${READSTAT_LIBRARY}")
set(DEBIAN_READSTAT_INCLUDE_DIR "${READSTAT_INCLUDE_DIR}")

cmake_path(SET default_readstat_source NORMALIZE "${CMAKE_SOURCE_DIR}/../shared/third-party/readstat-1.1.8.tar.gz")
set(QUILLMONT_READSTAT_SOURCE "${default_readstat_source}"
  CACHE FILEPATH "ReadStat's source archive, compiled with instrumentation in fuzz builds")

if(NOT EXISTS "${QUILLMONT_READSTAT_SOURCE}")
  message(WARNING "fuzz: no ReadStat source at ${QUILLMONT_READSTAT_SOURCE}; the fuzz targets "
    "link Debian's uninstrumented libreadstat: its branches do not guide the fuzzer and its "
    "memory faults go unseen unless they crash.")
  return()
endif()

enable_language(C)
set(readstat_root "${CMAKE_BINARY_DIR}/readstat-source")
set(readstat_stamp "${readstat_root}/.unpacked-from")
file(SHA256 "${QUILLMONT_READSTAT_SOURCE}" readstat_archive_hash)
set(readstat_unpacked "")
if(EXISTS "${readstat_stamp}")
  file(READ "${readstat_stamp}" readstat_unpacked)
endif()
if(NOT readstat_unpacked STREQUAL readstat_archive_hash)
  file(REMOVE_RECURSE "${readstat_root}")
  file(ARCHIVE_EXTRACT INPUT "${QUILLMONT_READSTAT_SOURCE}" DESTINATION "${readstat_root}")
  file(WRITE "${readstat_stamp}" "${readstat_archive_hash}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QUILLMONT_READSTAT_SOURCE}")

file(GLOB readstat_src_dir LIST_DIRECTORIES true "${readstat_root}/*/src")
if(NOT EXISTS "${readstat_src_dir}/readstat.h")
  message(FATAL_ERROR "fuzz: ${QUILLMONT_READSTAT_SOURCE} holds no src/readstat.h")
endif()

# The library's shared part and its SAS formats: what our reader and the test fixtures' writer
# call. As Debian builds it (autotools, glibc): C99, iconv from the C library, ICONV_CONST empty
# (readstat_iconv.h's default); HAVE_ZLIB only concerns SPSS's zsav, which is left out.
set(readstat_sources)
foreach(file CKHashTable readstat_bits readstat_convert readstat_error readstat_io_unistd
             readstat_malloc readstat_metadata readstat_parser readstat_value readstat_variable
             readstat_writer
             sas/ieee sas/readstat_sas sas/readstat_sas7bcat_read sas/readstat_sas7bcat_write
             sas/readstat_sas7bdat_read sas/readstat_sas7bdat_write sas/readstat_sas_rle
             sas/readstat_xport sas/readstat_xport_read sas/readstat_xport_write
             sas/readstat_xport_parse_format)
  list(APPEND readstat_sources "${readstat_src_dir}/${file}.c")
endforeach()

add_library(readstat_instrumented STATIC ${readstat_sources})
set(readstat_ignorelist "${CMAKE_CURRENT_LIST_DIR}/readstat_known_faults.ignorelist")
set_source_files_properties(${readstat_sources} PROPERTIES OBJECT_DEPENDS "${readstat_ignorelist}")
set_target_properties(readstat_instrumented PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
# Its own warnings are upstream's business, not ours; its known faults are listed apart.
target_compile_options(readstat_instrumented PRIVATE -w
  -fsanitize-ignorelist=${readstat_ignorelist})
target_link_libraries(readstat_instrumented PRIVATE m)

set(READSTAT_LIBRARY readstat_instrumented)
set(READSTAT_INCLUDE_DIR "${readstat_src_dir}")
message(STATUS "fuzz: ReadStat compiled from ${QUILLMONT_READSTAT_SOURCE}, instrumented")
