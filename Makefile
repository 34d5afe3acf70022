# Set-up, build and test on Debian. `make run` and `make test` do everything from a clean clone.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

# Debian packages the build and the tests need.
PACKAGES := cmake make g++ pkg-config \
	qt6-base-dev qt6-base-dev-tools libqt6test6 qt6-qpa-plugins \
	libreadstat-dev libminizip-dev libdeflate-dev zlib1g-dev \
	python3 python3-openpyxl icu-devtools \
	help2man fonts-liberation2 fonts-crosextra-carlito fontconfig bash-completion adwaita-icon-theme

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps build run test test-sanitize fuzz fuzz-coverage clean bench bench-deps \
	install uninstall package package-deps ci-deps

deps:
	@missing=$$(for p in $(PACKAGES); do \
		dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing \
		|| { $(SUDO) apt-get update && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; }; \
	fi

CONFIGURE := [ -f $(BUILD_DIR)/CMakeCache.txt ] || cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

# Everything: both programs, the manual pages and the tests.
build: deps
	@$(CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Both programs, without the tests (`make test` builds those), then the window.
run: deps
	@$(CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quillmont quillmont-convert
	./$(BUILD_DIR)/bin/quillmont

# CTest's own closing line counts a skipped suite as passed; the lines after it name them, from
# each suite's whole output (CTest keeps only 1 KiB of a passing one's unless told).
test: build
	cd $(BUILD_DIR) && { ctest --output-on-failure -j $(JOBS) --output-junit ctest-results.xml --test-output-size-passed 4000000; status=$$?; \
		python3 $(CURDIR)/tests/skipped_suites.py ctest-results.xml; exit $$status; }

# What CI installs besides, so that no suite passes there by skipping (.ci/run sets
# QUILLMONT_REQUIRE_ALL=1, which turns those skips into failures): LibreOffice for the corpus
# read back by LibreOffice, a JRE for the character sets that only OpenJDK decodes, and a
# locale's sources and the system's translated messages for the test of locale-free reasons.
CI_PACKAGES := libreoffice-calc default-jre-headless locales libc-l10n

ci-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(CI_PACKAGES)"

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer. Leaks are
# reported too, except those inside system libraries (tests/sanitizers/lsan.supp says which).
SANITIZE_DIR ?= build-sanitize
SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0

test-sanitize: deps
	@[ -f $(SANITIZE_DIR)/CMakeCache.txt ] || cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMONT_SANITIZE=ON
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS)

# libFuzzer over the real conversion path (data sets, transport files, and the format catalogs
# of --formats: FUZZ_FORMATS), FUZZ_SECONDS per format on one core, against ReadStat
# compiled from ../shared/third-party with the same instrumentation and sanitizers (Debian's
# library, with a warning, when that is absent). Seeded from ../shared/corpus, corpus-extra,
# regression and files written with ReadStat's writer; prints executions per second and the edges covered in
# ReadStat's SAS parsers and in our code, then the report of `make fuzz-coverage`. Inputs found
# are kept in $(FUZZ_DIR)/corpus-FORMAT, findings land in $(FUZZ_DIR)/findings. Needs clang
# (Debian's clang, libclang-rt-dev and llvm).
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_FORMATS ?= sas7bdat xpt sas7bcat
FUZZ_PACKAGES := clang libclang-rt-dev llvm

fuzz: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(FUZZ_PACKAGES)"
	@# Configured again when it exists, so that targets added since are known.
	@if [ -f $(FUZZ_DIR)/CMakeCache.txt ]; then cmake $(FUZZ_DIR) > /dev/null; \
	else CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMONT_FUZZ=ON; fi
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target $(FUZZ_FORMATS:%=fuzz-%) fuzz-make-seeds
	$(FUZZ_DIR)/bin/fuzz-make-seeds $(FUZZ_DIR)/seeds-generated
	@status=0; for format in $(FUZZ_FORMATS); do \
		fuzz/run_fuzz.sh $(FUZZ_DIR)/bin/fuzz-$$format $$format $(FUZZ_DIR) $(FUZZ_SECONDS) || status=1; \
	done; \
	$(MAKE) --no-print-directory fuzz-coverage || status=1; \
	exit $$status

# Line, function, region and branch coverage (clang's source-based coverage) of what the inputs
# kept by `make fuzz` reach, ReadStat's SAS parsers and our code apart; built in its own folder.
FUZZ_COVERAGE_DIR ?= build-fuzz-coverage

fuzz-coverage: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(FUZZ_PACKAGES)"
	@if [ -f $(FUZZ_COVERAGE_DIR)/CMakeCache.txt ]; then cmake $(FUZZ_COVERAGE_DIR) > /dev/null; \
	else CC=clang CXX=clang++ cmake -S . -B $(FUZZ_COVERAGE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMONT_FUZZ=ON -DQUILLMONT_FUZZ_COVERAGE=ON; fi
	cmake --build $(FUZZ_COVERAGE_DIR) -j $(JOBS) --target $(FUZZ_FORMATS:%=fuzz-%)
	fuzz/coverage_report.sh $(FUZZ_COVERAGE_DIR) $(FUZZ_DIR) $(FUZZ_FORMATS)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR) $(FUZZ_COVERAGE_DIR)

# `make bench`: its own Release build with the bench tools, its Debian packages, then the
# runner (inputs and catalogs cached in $(BENCH_DIR)/bench-data). BENCH_ROWS is ROWS:RUNS,...;
# BENCH_CONVERT_ARGS, options for quillmont-convert ("--display sas"); BENCH_CORES, the counts
# of cores ours is also held to (taskset), those the machine lacks left out.
BENCH_DIR ?= build-release
BENCH_ROWS ?= 100000:5,1000000:3
BENCH_CONVERT_ARGS ?=
BENCH_CORES ?= 2,4,8
BENCH_PACKAGES := readstat python3-pandas python3-xlsxwriter time

bench-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(BENCH_PACKAGES)"

bench: deps bench-deps
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DQUILLMONT_BENCH=ON > /dev/null
	cmake --build $(BENCH_DIR) -j $(JOBS) --target quillmont-convert bench-make-input bench-make-catalog bench-parse-only bench-deflate-only
	/usr/bin/python3 bench/run_bench.py --build-dir $(BENCH_DIR) --rows $(BENCH_ROWS) --convert-args "$(BENCH_CONVERT_ARGS)" --cores "$(BENCH_CORES)"

# `make install [PREFIX=/usr/local] [DESTDIR=]`: the programs, desktop entry, icons, manual
# pages and completion (dist/); only the copying runs with sudo, and only when the destination
# is not writable. `make uninstall` removes every file and folder that it added, as listed in
# $(INSTALLED) (CMake's own manifest is rewritten by `make package`).
PREFIX ?= /usr/local
INSTALLED := $(BUILD_DIR)/installed-files.txt

install: build
	@SUDO="$(SUDO)" DESTDIR="$(DESTDIR)" dist/install.sh $(BUILD_DIR) "$(PREFIX)" $(INSTALLED)

uninstall:
	@SUDO="$(SUDO)" dist/uninstall.sh $(INSTALLED)

# `make package`: $(BUILD_DIR)/quillmont_VERSION_ARCH.deb (dist/package.cmake). CPack needs
# dpkg-shlibdeps and file; CI also validates the installed form with the tools below.
PACKAGE_PACKAGES := dpkg-dev file
PACKAGE_CHECK_PACKAGES := desktop-file-utils appstream lintian man-db xvfb xauth x11-utils

package-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(PACKAGE_PACKAGES) $(PACKAGE_CHECK_PACKAGES)"

package: build
	@$(MAKE) --no-print-directory deps PACKAGES="$(PACKAGE_PACKAGES)"
	cmake --build $(BUILD_DIR) -j $(JOBS) --target package
