# Top-level driver: `make` builds build/sfxstub and build/sfxbuild,
# `make test` runs every test, `make demo` packs examples/ and runs the result,
# `make install` and `make uninstall` put the programs and their manual pages
# into PREFIX (below DESTDIR) and take them away again.

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
PREFIX     ?= /usr/local
BINDIR     ?= $(PREFIX)/bin
MANDIR     ?= $(PREFIX)/share/man
DESTDIR    ?=

# Debian packages the build and the tests need, and a command that shows each is there.
DEPS = g++:g++ cmake:cmake make:make libgtest-dev:/usr/include/gtest/gtest.h \
       ncompress:compress groff-base:groff man-db:man

.PHONY: all deps test demo bench asan-test fuzz install uninstall clean

all: deps $(BUILD)/Makefile
	@$(MAKE) --no-print-directory -C $(BUILD) -j$(JOBS) sfxstub sfxbuild
	@printf 'sfxstub: %s bytes\n' "$$(stat -c %s $(BUILD)/sfxstub)"

deps:
	@missing=""; \
	for d in $(DEPS); do pkg=$${d%%:*}; probe=$${d#*:}; \
	  case "$$probe" in /*) [ -e "$$probe" ] || missing="$$missing $$pkg";; \
	                    *) command -v "$$probe" >/dev/null 2>&1 || missing="$$missing $$pkg";; esac; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null; \
	  else echo "missing Debian packages:$$missing (install them with apt-get as root)"; exit 1; fi; \
	fi

$(BUILD)/Makefile: CMakeLists.txt
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null

test: all
	@$(MAKE) --no-print-directory -C $(BUILD) -j$(JOBS) sfx_tests
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

asan-test: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSFX_SANITIZE=ON >/dev/null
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

bench: all
	@$(MAKE) --no-print-directory -C $(BUILD) -j$(JOBS) sfxbench
	@$(BUILD)/sfxbench $(BENCH_FILE)
	@sh bench/stub_vs_compress.sh $(BUILD)
	@sh bench/host_io.sh $(BUILD)

fuzz:
	@sh fuzz/run.sh $(FUZZ_SECONDS)

install: all
	@sh tools/install.sh install "$(BUILD)" "$(DESTDIR)" "$(BINDIR)" "$(MANDIR)"

uninstall:
	@sh tools/install.sh uninstall "$(BUILD)" "$(DESTDIR)" "$(BINDIR)" "$(MANDIR)"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
