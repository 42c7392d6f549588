# make run: set up, build and play the show.  make test: set up, build, test.
# make web: the page in $(BUILD)/web.  make serve: that page on 127.0.0.1.
BUILD ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc)
CONFIGURE = cmake -S . -B $(BUILD) $(CMAKE_ARGS) >/dev/null
COMPILE = cmake --build $(BUILD) -j$(JOBS)
PORT ?= 8000
# The web build: a CMake build of its own with the wasm32-wasi toolchain.
WEB_CONFIGURE = cmake --no-warn-unused-cli -S . -B $(BUILD)/web-obj -DCMAKE_TOOLCHAIN_FILE=web/wasm32-wasi.cmake \
	-DKORVALIN_WEB_DIR=$(abspath $(BUILD)/web) >/dev/null
WEB_COMPILE = cmake --build $(BUILD)/web-obj -j$(JOBS) -- --no-print-directory

.PHONY: all show build run test bench clean web serve dos

all: build

# The show alone: korvalin-pc, the launcher and the seven parts.
show:
	@sh scripts/setup.sh show
	@$(CONFIGURE)
	@$(COMPILE) --target show -- --no-print-directory

# Everything: the show, the page, their tests and benchmarks.
build:
	@sh scripts/setup.sh test
	@$(WEB_CONFIGURE)
	@$(WEB_COMPILE)
	@$(CONFIGURE)
	@$(COMPILE) -- --no-print-directory

# The page: static files, for make serve or any static host.
web:
	@sh scripts/setup.sh web
	@$(WEB_CONFIGURE)
	@$(WEB_COMPILE)

serve: web
	@echo "Serving $(BUILD)/web at http://127.0.0.1:$(PORT)/ (Ctrl-C ends it)"
	@python3 -m http.server --bind 127.0.0.1 --directory $(BUILD)/web $(PORT) >/dev/null 2>&1 || \
		{ echo "make serve: cannot serve on 127.0.0.1:$(PORT) (taken? PORT=... for another)" >&2; exit 1; }

# The same programs as DOS executables, in $(BUILD)/dos.
dos:
	@sh scripts/setup.sh dos
	@sh scripts/dos_build.sh $(BUILD) $(JOBS)

run: show
	@cd $(BUILD)/show && ./korvalin-pc

test: build
	ctest --test-dir $(BUILD) -j$(JOBS) --output-on-failure --no-tests=error

bench: build dos
	sh scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)
