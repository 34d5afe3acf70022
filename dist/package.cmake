# `make package`: a Debian package, quillmont_VERSION_ARCH.deb, of everything the install
# rules (dist/CMakeLists.txt) put in place, under /usr. The version is the project's.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmont)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Quillmont developers <developers@quillmont.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert SAS data sets and transport files to Excel workbooks")
# The summary above is its first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quillmont converts SAS data sets (.sas7bdat) and SAS transport files (.xpt)
into Excel workbooks (.xlsx), in batches, one workbook per input file.
Every value arrives exactly: numbers bit for bit, dates, date-times and
times as real workbook dates, text as written. A workbook is replaced only
by a complete one, and a file that cannot be converted is reported while
the batch goes on.
.
The package holds the window, quillmont, and the same batch for scripts
and servers, quillmont-convert.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries from the binaries (dpkg-shlibdeps), Qt's platform plugins, which the window
# loads at run time and so no binary names, and ReadStat's exact version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ReadStat exactly as built against: the reader's corrections hold for that version alone.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, ${READSTAT_PACKAGE} (= ${READSTAT_VERSION})")
# The window names Arial; Liberation Sans is what fontconfig offers for it with the same metrics.
# Its file rows show the "edit-delete" icon; where the desktop names no icon theme, the window
# looks for it in Adwaita, which has it. The workbooks name Calibri, and Carlito has its metrics:
# without it LibreOffice prints them in a wider face, a last column alone on a page of its own.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, fonts-crosextra-carlito, adwaita-icon-theme")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
