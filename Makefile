# make run: set up, build and play the show.  make test: set up, build, test.
BUILD ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc)
CONFIGURE = cmake -S . -B $(BUILD) $(CMAKE_ARGS) >/dev/null
COMPILE = cmake --build $(BUILD) -j$(JOBS)

.PHONY: all show build run test bench clean

all: build

# The show alone: korvalin-pc, the launcher and the seven parts.
show:
	@sh scripts/setup.sh show
	@$(CONFIGURE)
	@$(COMPILE) --target show -- --no-print-directory

# Everything: the show, its tests and benchmarks.
build:
	@sh scripts/setup.sh test
	@$(CONFIGURE)
	@$(COMPILE) -- --no-print-directory

run: show
	@cd $(BUILD)/show && ./korvalin-pc

test: build
	ctest --test-dir $(BUILD) -j$(JOBS) --output-on-failure --no-tests=error

bench: build
	sh scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)
