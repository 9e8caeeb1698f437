# make run: install what is missing, build, start the window in runs/
# make test: install what is missing, build, run every test
# make install [PREFIX=/usr/local]: the program, presets, manual page, menu entry
# make package: kalvorn_VERSION_ARCH.deb (install it with apt install ./kalvorn_*.deb)
BUILD ?= build
SANBUILD ?= build-sanitize
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all deps build run test sanitize bench clean install package

all: build

deps:
	@scripts/deps

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@mkdir -p runs
	@cd runs && ../$(BUILD)/kalvorn

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize: deps
	@cmake -S . -B $(SANBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON >/dev/null
	@cmake --build $(SANBUILD) -j $(JOBS)
	@cd $(SANBUILD) && ASAN_OPTIONS=detect_leaks=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
		UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	@cd $(BUILD) && cpack -G DEB >/dev/null
	@cp $(BUILD)/kalvorn_*.deb .
	@ls kalvorn_*.deb

bench: build
	@$(BUILD)/kalvorn_bench

clean:
	rm -rf $(BUILD) $(SANBUILD)
