# The Debian packages: built from this tree, checked with dpkg-deb and lintian,
# unpacked into a temporary root and started from there.
add_test(NAME Packaging.DebianPackages
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
set_tests_properties(Packaging.DebianPackages PROPERTIES TIMEOUT 600 RUN_SERIAL FALSE)
