# Top-level driver: `make` builds build/sfxstub and build/sfxbuild,
# `make test` runs every test, `make demo` packs examples/ and runs the result,
# `make install` and `make uninstall` put the programs and their manual pages
# into PREFIX (below DESTDIR) and take them away again.
# `make windows` cross-builds build/win/sfxstub.exe, `make test-windows` runs
# the Windows stub's tests under wine, `make test-dos` the DOS stub's under
# DOSBox. `make test-reproducible` builds sfxbuild and the stubs a second time
# from a copy of the sources elsewhere and compares the bytes; `make deb`
# builds the Debian package in $(BUILD)/deb and checks it with lintian.

BUILD      ?= build
ASAN_BUILD ?= build-asan
WIN_BUILD  ?= $(BUILD)/win
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
PREFIX     ?= /usr/local
BINDIR     ?= $(PREFIX)/bin
MANDIR     ?= $(PREFIX)/share/man
BASHCOMPDIR ?= $(PREFIX)/share/bash-completion/completions
ZSHCOMPDIR ?= $(PREFIX)/share/zsh/site-functions
DESTDIR    ?=

# Debian packages the build and the tests need, and a command that shows each
# is there. With the cross compiler, the build makes the Windows stub too;
# with g++-multilib, the DOS stub.
DEPS = g++:g++ cmake:cmake make:make libgtest-dev:/usr/include/gtest/gtest.h \
       ncompress:compress groff-base:groff man-db:man clang-format:clang-format \
       g++-mingw-w64-x86-64:x86_64-w64-mingw32-g++-posix \
       g++-multilib:/usr/include/x86_64-linux-gnu/gnu/stubs-32.h
# The Windows tests: wine, and GoogleTest's sources for the cross-built tests.
GTEST_SOURCE ?= /usr/src/googletest
WIN_DEPS = wine:wine wine64:/usr/lib/wine/wine64 googletest:$(GTEST_SOURCE)/CMakeLists.txt
# The DOS tests: DOSBox, and mtools for the FAT disk images.
DOS_DEPS = dosbox:dosbox mtools:mcopy
# The Debian package: the standard tools and lintian (its build dependencies
# are those of the plain build, DEPS).
DEB_DEPS = dpkg-dev:dpkg-buildpackage debhelper:dh lintian:lintian

.PHONY: all deps win-deps dos-deps deb-deps test demo bench asan-test fuzz install uninstall \
        clean windows test-windows test-dos test-reproducible deb

all: deps $(BUILD)/Makefile
	@$(MAKE) --no-print-directory -C $(BUILD) -j$(JOBS) sfxstub sfxbuild
	@printf 'sfxstub: %s bytes\n' "$$(stat -c %s $(BUILD)/sfxstub)"
	@if [ -f $(WIN_BUILD)/sfxstub.exe ]; then \
	  printf 'sfxstub.exe: %s bytes\n' "$$(stat -c %s $(WIN_BUILD)/sfxstub.exe)"; fi
	@if [ -f $(BUILD)/dos/sfxstub.exe ]; then \
	  printf 'sfxstub.exe (DOS): %s bytes\n' "$$(stat -c %s $(BUILD)/dos/sfxstub.exe)"; fi

# $(call install_missing,PACKAGE:PROBE...): installs the Debian packages whose
# probe (a command, or an absolute path) is missing.
define install_missing
	@missing=""; \
	for d in $(1); do pkg=$${d%%:*}; probe=$${d#*:}; \
	  case "$$probe" in /*) [ -e "$$probe" ] || missing="$$missing $$pkg";; \
	                    *) command -v "$$probe" >/dev/null 2>&1 || missing="$$missing $$pkg";; esac; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null; \
	  else echo "missing Debian packages:$$missing (install them with apt-get as root)"; exit 1; fi; \
	fi
endef

deps:
	$(call install_missing,$(DEPS))

win-deps:
	$(call install_missing,$(WIN_DEPS))

dos-deps:
	$(call install_missing,$(DOS_DEPS))

deb-deps:
	$(call install_missing,$(DEB_DEPS))

$(BUILD)/Makefile: CMakeLists.txt
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DSFX_GTEST_SOURCE=$(GTEST_SOURCE) >/dev/null

test: all
	@$(MAKE) --no-print-directory -C $(BUILD) -j$(JOBS) sfx_tests
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The sanitizer build makes no Windows stub (its sfxbuild refuses
# --target windows; the release build covers the stub).
asan-test: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSFX_SANITIZE=ON \
	  -DSFX_WINDOWS_STUB=OFF >/dev/null
	@$(MAKE) --no-print-directory -C $(ASAN_BUILD) -j$(JOBS) sfx_tests
	@cd $(ASAN_BUILD) && ctest --output-on-failure -j$(JOBS)

demo: all
	@rm -rf $(BUILD)/demo-out && mkdir -p $(BUILD)/demo-out
	@$(BUILD)/sfxbuild create $(BUILD)/demo.sfx examples/* \
	  --comment "Example files packed by sfxbuild; run this program to unpack them." \
	  --member-comment "README.TXT=Read me first."
	@$(BUILD)/sfxbuild list $(BUILD)/demo.sfx
	@echo "--- running $(BUILD)/demo.sfx /W $(BUILD)/demo-out"
	@cd $(BUILD) && ./demo.sfx /W demo-out; echo "--- exit status $$?"
	@ls -l $(BUILD)/demo-out

# The Windows stub, made by the normal build, which checks its size and
# imports when it is linked; here they are shown once more.
windows: all
	@[ -f $(WIN_BUILD)/sfxstub.exe ] || { echo "no $(WIN_BUILD)/sfxstub.exe: is x86_64-w64-mingw32-g++-posix installed?"; exit 1; }
	@sh tools/check_windows_stub.sh $(WIN_BUILD)/sfxstub.exe x86_64-w64-mingw32-objdump

# The Win32 host's tests and the Windows stub against the Linux stub, under
# wine. The Windows tree is configured again so that it finds GoogleTest's
# sources installed since.
test-windows: win-deps windows
	@cmake -DSFX_GTEST_SOURCE=$(GTEST_SOURCE) $(WIN_BUILD) >/dev/null
	@$(MAKE) --no-print-directory -C $(WIN_BUILD) -j$(JOBS) sfx_win32_tests
	@$(MAKE) --no-print-directory -C $(BUILD) -j$(JOBS) sfx_wine_tests
	@sh tests/win32/run-wine-tests.sh $(BUILD) $(WIN_BUILD)

# The DOS stub against the Linux stub under headless DOSBox, all cases in
# one DOSBox start. The build tree is configured again so that it finds
# g++-multilib installed since.
test-dos: dos-deps all
	@cmake $(BUILD) >/dev/null
	@$(MAKE) --no-print-directory -C $(BUILD) -j$(JOBS) sfxbuild
	@[ -f $(BUILD)/dos/sfxstub.exe ] || { echo "no $(BUILD)/dos/sfxstub.exe: is g++-multilib installed?"; exit 1; }
	@sh tests/dos/run_dos_tests.sh $(BUILD)

# A second build of sfxbuild and the stubs, from a copy of the sources in
# another folder, compared byte for byte with this one's (CI runs it).
test-reproducible: all
	@sh tests/reproducible_build.sh . $(BUILD) $(JOBS)

# The Debian package of sfxbuild, built from a copy of the sources in
# $(BUILD)/deb, checked with lintian and against this build's stubs.
deb: all deb-deps
	@sh tools/build_deb.sh $(BUILD) $(JOBS)

# One table of every performance figure against its peer (BENCH_QUICK=1: 3
# rounds), alone on standard output: the build's lines go to standard error.
bench: deps $(BUILD)/Makefile
	@$(MAKE) --no-print-directory -C $(BUILD) -j$(JOBS) sfxstub sfxbuild sfxbench pairtime >&2
	@sh bench/run.sh $(BUILD)

fuzz:
	@sh fuzz/run.sh $(FUZZ_SECONDS)

install: all
	@sh tools/install.sh install "$(BUILD)" "$(DESTDIR)" "$(BINDIR)" "$(MANDIR)" \
	  "$(BASHCOMPDIR)" "$(ZSHCOMPDIR)"

uninstall:
	@sh tools/install.sh uninstall "$(BUILD)" "$(DESTDIR)" "$(BINDIR)" "$(MANDIR)" \
	  "$(BASHCOMPDIR)" "$(ZSHCOMPDIR)"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
