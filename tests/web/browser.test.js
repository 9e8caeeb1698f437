// The browser build in a real headless Chromium against the native program:
// the same key script gives the same picture, pixel for pixel, and the same
// files; files added to the page load, and files survive a reload.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const {describe, it} = require('node:test');
const {serve, session, webpage, scratch, native, waitms, webrun, load} = require('./harness');

// Properties page: a new simulation name (field 1)
const rename = (name) => `Right ${'Backspace '.repeat(6)}"${name}" Enter`;
// then the Galaxies page with the retrotrajectory, the Particles page, back
// to Properties, check and run; Space starts the paused run, which runs to
// its end without a key
const runit = 'F2 F4 F2 F2 F1 F1 Space wait 1000000';

const s = session();

// the native program's picture after the script
function nativeshot(dir, script) {
    const status = native(dir, script + '\nshot native.png\n');
    assert.strictEqual(status, 3, 'native run of: ' + script);  // 3: the script ran out after the picture
    return fs.readFileSync(path.join(dir, 'native.png'));
}

// the end of a test that passed: its page closes, its folders go
async function finish(page, ...dirs) {
    await page.close();
    for (const d of dirs) fs.rmSync(d, {recursive: true, force: true});
}

async function samepicture(page, dir, script, what, skip = []) {
    const want = nativeshot(dir, script);
    const r = await page.compare(want, skip);
    if (r.bad) await page.canvaspng(path.join(dir, 'browser.png'));
    assert.deepStrictEqual(r.size.slice(0, 2), [640, 480], what + ': canvas size');
    assert.strictEqual(r.bad, 0, `${what}: ${r.bad} pixels differ from the native picture, first ${JSON.stringify(r.first)} (pictures in ${dir})`);
}

// a page with the short run's settings file uploaded, and a folder with the
// same file for the native program
async function withwebrun(name) {
    const page = await webpage.open(s.browser, s.server);
    const dir = scratch(name);
    fs.writeFileSync(path.join(dir, 'webrun.set'), webrun);  // the page keeps names in capitals
    fs.writeFileSync(path.join(dir, 'WEBRUN.SET'), webrun);
    await page.upload(path.join(dir, 'webrun.set'));
    return {page, dir};
}

// The offsets of the frame delays in a GIF (in its graphic control blocks).
function gifdelays(gif) {
    const at = [];
    let i = 13;
    if (gif[10] & 0x80) i += 3 << ((gif[10] & 7) + 1);
    const blocks = () => { while (gif[i]) i += gif[i] + 1; i++; };
    while (i < gif.length && gif[i] !== 0x3b) {
        if (gif[i] === 0x21) {
            if (gif[i + 1] === 0xf9) at.push(i + 4);
            i += 2;
            blocks();
        } else if (gif[i] === 0x2c) {
            const flags = gif[i + 9];
            i += 10;
            if (flags & 0x80) i += 3 << ((flags & 7) + 1);
            i++;  // the code size
            blocks();
        } else {
            throw new Error('not a GIF block at ' + i);
        }
    }
    return at;
}

// a GIF with every frame delay zeroed: what a capture shows, not how long
function undelayed(gif) {
    const out = Buffer.from(gif);
    for (const i of gifdelays(out)) out[i] = out[i + 1] = 0;
    return out;
}

describe('the browser build shows what the native program shows', () => {
    it('on the Properties page after typed settings', async () => {
        const page = await webpage.open(s.browser, s.server);
        const dir = scratch('properties');
        // a name, Output and Draw Frequency changed, a unit typed
        const script = rename('spiral') + ' Down Down Right Right Down Down Down Down Down Down Right Right Right Right ' +
            'Down Down Down Down Down Down Down Down Backspace Backspace "4e19" Enter';
        await page.type(script);
        await page.idle();
        await samepicture(page, dir, script, 'Properties');
        // the black bars above and below the text are shown black too
        assert.strictEqual(await page.seethrough(), 0, 'Properties: pixels of the picture\'s place the page shows through');
        assert.deepStrictEqual(page.errors, []);
        await finish(page, dir);
    });

    it('in the Catalog and on the Galaxies page after F4 with a preset loaded', async () => {
        const page = await webpage.open(s.browser, s.server);
        const dir = scratch('galaxies');
        await page.type('F5 Down Down');
        await page.idle();
        // all but the row that names the presets' folder, which is the
        // build tree's natively and the built-in folder in the browser
        await samepicture(page, dir, 'F5 Down Down', 'Catalog', [19]);
        const script = 'F5 Down Down Enter F2 F4';
        await page.type('Enter F2 F4');
        await page.idle();
        await samepicture(page, dir, script, 'Galaxies after F4');
        assert.deepStrictEqual(await page.tobrowser(), [], 'F5, F2, F4 and the arrows are kept from the browser');
        await finish(page, dir);
    });

    it('in a recorded run made from an uploaded settings file, with a snapshot and a movie; the recording plays back natively', async () => {
        const page = await webpage.open(s.browser, s.server);
        const dir = scratch('run'), nativedir = path.join(dir, 'native'), back = path.join(dir, 'back');
        fs.mkdirSync(nativedir);
        fs.mkdirSync(back);
        fs.writeFileSync(path.join(dir, 'webrun.set'), webrun);  // the page keeps names in capitals
        fs.writeFileSync(path.join(nativedir, 'WEBRUN.SET'), webrun);
        await page.upload(path.join(dir, 'webrun.set'));

        // the uploaded file loads: the Properties page shows its settings
        await page.type(load('webrun'));
        await page.idle();
        await samepicture(page, nativedir, load('webrun'), 'Properties after loading the uploaded file');

        // a snapshot and a movie from the opening pause; the run ends by
        // itself after 260 steps with the recording and the movie saved
        const pictures = runit.replace('Space', '"s" "v" Space');
        const t0 = Date.now();
        await page.type(pictures);
        await page.idle(120000);
        const runms = Date.now() - t0;
        assert.deepStrictEqual(await page.tobrowser(), [], 'F1, F2, F4, Space and the letters are kept from the browser');
        await samepicture(page, nativedir, load('webrun') + ' ' + pictures, 'the last frame of the run');

        // the recording and the snapshot, downloaded from the page, are the
        // native ones byte for byte
        const listed = await page.listed();
        for (const name of ['WEBRUN.INT', 'WEBRUN.SIM', 'WEBRUNI.SET', 'WEBRUN00.SNP', 'WEBRUN00.PNG']) {
            assert.ok(listed.includes(name), name + ' listed: ' + listed);
            const got = await page.download(name, back);
            assert.ok(got.length > 0, name);
            assert.ok(got.equals(fs.readFileSync(path.join(nativedir, name))), name + ' differs from the native run\'s');
        }
        // the movie's frames carry real-time delays, so only its form is the
        // native one's: a whole GIF
        const gif = await page.download('WEBRUN01.GIF', back);
        assert.strictEqual(gif.subarray(0, 6).toString('latin1'), 'GIF89a');
        assert.strictEqual(gif[gif.length - 1], 0x3b);
        // the recording plays back in the native program to its end (Input: file)
        const status = native(back, rename('webrun') + ' Down Right F1 F1 Space wait 1000000 text end.txt\n');
        assert.strictEqual(status, 3);
        const end = fs.readFileSync(path.join(back, 'end.txt'), 'latin1').split('\n')[0];
        assert.match(end, /simulation terminated at end of data at /);
        console.log(`# page load ${page.loadms} ms; 260 recorded steps of 502 particles, typed to saved, ${runms} ms`);
        await finish(page, dir);
    });

    it('after the mouse turned and zoomed the view in the opening pause', async () => {
        const {page, dir} = await withwebrun('mouse');
        // drags of 5 and -2 view steps with some pixels to spare, 3 notches in
        const script = load('webrun') + ' F2 F4 F2 F2 F1 F1 drag 44 -20 wheel 3';
        await page.type(script);
        await page.idle();
        await samepicture(page, dir, script, 'the opening pause after drag and wheel');
        await finish(page, dir);
    });

    it('after Alt combinations, which type a zero byte and a scan code as the window does', async () => {
        const {page, dir} = await withwebrun('alt');
        // in the name field Alt+W (0, 17), Alt+1 (0, 120) and Alt+F1 (0, 104)
        // type no character
        const named = `Right ${'Backspace '.repeat(6)}"x" `;
        const altnative = 'byte 0 byte 17 byte 0 byte 120 byte 0 byte 104 "y"';
        await page.type(named + 'alt+w alt+1 alt+F1 "y"');
        await page.idle();
        await samepicture(page, dir, named + altnative, 'a name typed with Alt combinations');
        // in the opening pause Alt+Z (0, 44) turns the view as "," does
        const pause = ' Enter ' + load('webrun') + ' F2 F4 F2 F2 F1 F1 ';
        await page.type(pause + 'alt+z alt+z alt+z');
        await page.idle();
        await samepicture(page, dir, named + altnative + pause + 'byte 0 byte 44 '.repeat(3), 'the opening pause turned by Alt+Z');
        assert.deepStrictEqual(await page.tobrowser(), ['Alt', 'Alt', 'Alt', 'Alt', 'Alt', 'Alt'], 'only Alt itself reaches the browser');
        await finish(page, dir);
    });
});

describe('the browser build waits as the window does', () => {
    it('a long delay between steps ends at once on Esc', async () => {
        const page = await webpage.open(s.browser, s.server);
        const dir = scratch('delay');
        // output none; a delay of 60 s after every step in the page, none natively
        const run = (delay) => webrun.replace('0 2 4 1.000000 1.000000 0 ', `0 0 4 1.000000 1.000000 ${delay} `);
        fs.writeFileSync(path.join(dir, 'webrun.set'), run(60000000));
        fs.writeFileSync(path.join(dir, 'WEBRUN.SET'), run(0));
        await page.upload(path.join(dir, 'webrun.set'));
        await page.type(load('webrun') + ' F2 F4 F2 F2 F1 F1');
        await page.idle();
        // the first step is taken, then its delay begins
        await page.type('Space');
        await page.page.waitForFunction(() => Module.kalvornstate.delaying, {polling: 20});
        const t0 = Date.now();
        await page.type('Esc');
        await page.idle();
        // well before the delay is over, however slow the machine
        const ms = Date.now() - t0;
        assert.ok(ms < 30000, `the run ended ${ms} ms after Esc`);
        // both ended after the first step
        await samepicture(page, dir, load('webrun') + ' F2 F4 F2 F2 F1 F1 Space Esc', 'the run ended by Esc');
        await finish(page, dir);
    });
});

describe('files kept by the browser', () => {
    it('survive a reload and can be deleted', async () => {
        const page = await webpage.open(s.browser, s.server);
        // nothing is kept on the first visit
        assert.deepStrictEqual(await page.listed(), []);
        // Save Settings (field 6) under a new name
        await page.type(rename('kept') + ' Down Down Down Down Down Right "kept" Enter');
        await page.idle();
        const before = await page.files();
        assert.ok(before.some((f) => f.name === 'KEPT.SET'), 'saved: ' + before.map((f) => f.name));
        await page.reload();
        assert.deepStrictEqual(await page.files(), before);
        assert.deepStrictEqual(await page.listed(), before.map((f) => f.name));
        // the file the page kept loads after the reload
        const dir = scratch('reload');
        fs.writeFileSync(path.join(dir, 'KEPT.SET'), Buffer.from(before.find((f) => f.name === 'KEPT.SET').bytes));
        await page.type(load('kept'));
        await page.idle();
        await samepicture(page, dir, load('kept'), 'Properties after loading the kept file');
        // a deleted file stays deleted
        page.page.once('dialog', (d) => d.accept());
        await page.page.click('#files li:first-child button');
        // the list is shown again once the browser has the folder without it
        await page.page.waitForFunction(() => !document.querySelector('#files a'));
        await page.reload();
        assert.deepStrictEqual(await page.listed(), []);
        await finish(page, dir);
    });

    it('include a movie made in the page, kept at once and the native one but for its real-time delays', async () => {
        const {page, dir} = await withwebrun('movie');
        // a movie of the opening pause: its start, three turns of the view;
        // each key is taken apart from the others, so no two frames merge
        const keys = ['"v"', '","', '","', '","', '"v"'];
        await page.type(load('webrun') + ' F2 F4 F2 F2 F1 F1');
        await page.idle();
        for (const k of keys) {
            await page.type(k);
            await page.idle();
            await new Promise((r) => setTimeout(r, 80));
        }
        // in the list and in the browser's store before anything else is written;
        // the run's recording is not written yet, so closing the page asks first
        assert.ok((await page.listed()).includes('WEBRUN00.GIF'), 'listed: ' + (await page.listed()));
        const asked = [];
        page.page.once('dialog', (d) => { asked.push(d.type()); d.accept(); });
        await page.reload();
        assert.deepStrictEqual(asked, ['beforeunload']);
        assert.ok((await page.listed()).includes('WEBRUN00.GIF'), 'kept over a reload: ' + (await page.listed()));
        const got = await page.download('WEBRUN00.GIF', dir);
        assert.strictEqual(native(dir, load('webrun') + ' F2 F4 F2 F2 F1 F1 ' + keys.join(' ') + '\n'), 3);
        const want = fs.readFileSync(path.join(dir, 'WEBRUN00.GIF'));
        assert.strictEqual(gifdelays(got).length, 4, 'a frame for the start and one for each turn');
        assert.ok(undelayed(got).equals(undelayed(want)), 'the movie differs from the native one beyond its delays');
        await finish(page, dir);
    });

    it('are used by one tab at a time; a second tab says so and starts when the first closes', async () => {
        const first = await webpage.open(s.browser, s.server);
        const second = await first.context.newPage();
        second.setDefaultTimeout(waitms);
        await second.goto(first.url);
        const notice = () => second.evaluate(() => document.getElementById('notice').hidden ? null : document.getElementById('noticetext').textContent);
        await second.waitForFunction(() => /open in another tab/.test(document.getElementById('noticetext').textContent), {polling: 20});
        assert.match(await notice(), /Close that tab and it starts here by itself/);
        assert.strictEqual(await second.evaluate(() => document.getElementById('upload').disabled), true, 'Add files is off');
        assert.strictEqual(await second.evaluate(() => !!Module.kalvornfiles), false);
        // once the first tab is closed, the second starts without a reload
        await first.page.close();
        await second.waitForFunction(() => Module.kalvornstate && Module.kalvornstate.waiting && Module.kalvornstate.frames > 0, {polling: 20});
        assert.strictEqual(await notice(), null);
        assert.strictEqual(await second.evaluate(() => document.getElementById('upload').disabled), false, 'Add files is on');
        await first.close();
    });

    it('come in several at once, and one of a kept name replaces it only when the user says so', async () => {
        const page = await webpage.open(s.browser, s.server);
        const dir = scratch('replace'), again = path.join(dir, 'again');
        fs.mkdirSync(again);
        fs.writeFileSync(path.join(dir, 'mine.set'), 'first\r\n');
        fs.writeFileSync(path.join(dir, 'other.set'), 'other\r\n');
        fs.writeFileSync(path.join(again, 'mine.set'), 'second\r\n');
        const upload = async (...files) => (await page.page.$('#upload')).uploadFile(...files);
        const bytes = () => page.page.evaluate(() => new TextDecoder().decode(Module.kalvornfiles.read('MINE.SET')));
        await upload(path.join(dir, 'mine.set'), path.join(dir, 'other.set'));
        await page.page.waitForFunction(() => document.querySelectorAll('#files a').length === 2);
        assert.deepStrictEqual(await page.listed(), ['MINE.SET', 'OTHER.SET']);
        // declined, the kept file stays; accepted, it is replaced
        const asked = [];
        const answer = (yes) => new Promise((done) => page.page.once('dialog', async (d) => {
            asked.push(d.message());
            await (yes ? d.accept() : d.dismiss());
            done();
        }));
        let answered = answer(false);
        await upload(path.join(again, 'mine.set'));
        await answered;
        assert.strictEqual(await bytes(), 'first\r\n');
        answered = answer(true);
        await upload(path.join(again, 'mine.set'));
        await answered;
        await page.page.waitForFunction(() => new TextDecoder().decode(Module.kalvornfiles.read('MINE.SET')) === 'second\r\n');
        assert.deepStrictEqual(asked, ['Replace MINE.SET by the added file?', 'Replace MINE.SET by the added file?']);
        await finish(page, dir);
    });

    it('takes only settings and recording files, in capitals', async () => {
        const page = await webpage.open(s.browser, s.server);
        const cases = [['mine.set', 'MINE.SET'], ['Run1.sim', 'RUN1.SIM'], ['notes.txt', null], ['../up.set', null], ['toolongname.set', null]];
        for (const [name, kept] of cases) {
            const ok = await page.page.evaluate((n) => Module.kalvornfiles.write(n, new Uint8Array([49, 13, 10])), name);
            assert.strictEqual(ok, kept !== null, name);
            if (kept) assert.ok((await page.listed()).includes(kept), name);
        }
        assert.deepStrictEqual(await page.listed(), ['MINE.SET', 'RUN1.SIM']);
        await finish(page);
    });
});

describe('the page says what went wrong or what happens, in the picture\'s place', () => {
    it('when it cannot load the program', async () => {
        const cases = [
            ['opened from the disk', null, /cannot start from a file opened on the disk[\s\S]*Serve this folder over http/],
            ['without kalvorn.wasm', {missing: ['kalvorn.wasm']}, /could not load kalvorn\.wasm \(404/],
            ['with kalvorn.js of a wrong type, not to be guessed', {types: {'.js': 'text/plain'}, nosniff: true},
                /could not load kalvorn\.js[\s\S]*text\/javascript/],
        ];
        for (const [what, how, says] of cases) {
            const other = how && await serve(undefined, undefined, how);
            const context = await s.browser.createBrowserContext();
            const page = await context.newPage();
            const url = other ? `http://127.0.0.1:${other.address().port}/index.html` : 'file://' + path.join(process.env.KALVORN_WEB, 'index.html');
            await page.goto(url);
            await page.waitForFunction((re) => new RegExp(re).test(document.getElementById('noticetext').textContent), {polling: 20}, says.source);
            assert.strictEqual(await page.evaluate(() => document.getElementById('notice').hidden), false, what);
            await context.close();
            if (other) other.close();
        }
    });

    it('while it loads, and after F3 with a button that starts it again', async () => {
        const page = await webpage.open(s.browser, s.server);
        // loading on a slow line shows its progress
        const cdp = await page.page.createCDPSession();
        await cdp.send('Network.enable');
        await cdp.send('Network.setCacheDisabled', {cacheDisabled: true});
        await cdp.send('Network.emulateNetworkConditions', {offline: false, latency: 20, downloadThroughput: 200000 / 8, uploadThroughput: 200000 / 8});
        page.page.reload();
        // asked from here, as the page is replaced meanwhile
        const loading = async () => {
            try {
                return await page.page.evaluate(() => !document.getElementById('progress').hidden &&
                    /Loading Kalvorn… [1-9]\d* of \d+ kB/.test(document.getElementById('noticetext').textContent));
            } catch (e) {
                return false;  // between the two pages
            }
        };
        for (const t0 = Date.now(); !(await loading());) {
            if (Date.now() - t0 > waitms) throw new Error('no progress shown while loading');
            await new Promise((r) => setTimeout(r, 50));
        }
        await cdp.send('Network.emulateNetworkConditions', {offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1});
        await page.idle();
        assert.strictEqual(await page.notice(), null);
        await page.type('F3');
        await page.page.waitForFunction(() => Module.kalvornstate.ended === 0, {polling: 20});
        assert.match(await page.notice(), /^The program has ended\.$/);
        await page.page.click('#restart');
        await page.idle();
        assert.strictEqual(await page.notice(), null);
        await finish(page);
    });
});

describe('on a touch screen', () => {
    it('the key row types into the key queue, one finger turns the view and two zoom it as the mouse does', async () => {
        const page = await webpage.open(s.browser, s.server, {width: 390, height: 844, isMobile: true, hasTouch: true});
        const dir = scratch('touch');
        fs.writeFileSync(path.join(dir, 'webrun.set'), webrun);
        fs.writeFileSync(path.join(dir, 'WEBRUN.SET'), webrun);
        await page.upload(path.join(dir, 'webrun.set'));
        // the picture across the whole width at 4:3, the key row shown
        const box = await (await page.page.$('#screen')).boundingBox();
        assert.deepStrictEqual([box.x, box.width, box.height], [0, 390, 292]);
        assert.strictEqual(await page.page.evaluate(() => document.getElementById('keys').hidden), false);
        await page.type(load('webrun'));
        await page.tap('F2', 'F4', 'F2', 'F2', 'F1', 'F1');
        await page.idle();
        await page.touchdrag(44, -20);
        await page.pinch(Math.pow(1.25, 3) * 1.1);
        await page.idle();
        const paused = load('webrun') + ' F2 F4 F2 F2 F1 F1 drag 44 -20 wheel 3';
        await samepicture(page, dir, paused, 'the opening pause after a drag and a pinch');
        // Space on the key row runs it to its end
        await page.tap('Space');
        await page.idle(120000);
        await samepicture(page, dir, paused + ' Space wait 1000000', 'the end of the run started from the key row');
        await finish(page, dir);
    });
});

describe('the keyboard and the file panel', () => {
    it('Tab leaves the picture for the panel, and a download gives the picture the keys back', async () => {
        const {page, dir} = await withwebrun('focus');
        const active = () => page.page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
        await page.type('Tab');
        assert.deepStrictEqual(await page.tobrowser(), ['Tab']);
        assert.notStrictEqual(await active(), 'screen');
        await page.download('WEBRUN.SET', dir);
        await page.page.waitForFunction(() => document.activeElement.id === 'screen', {polling: 20});
        // F5 then goes to the program (the Catalog), not to the browser
        await page.page.keyboard.press('F5');
        await page.idle();
        assert.deepStrictEqual(await page.tobrowser(), ['Tab']);
        await samepicture(page, dir, 'F5', 'the Catalog after a download', [19, 22]);
        await finish(page, dir);
    });
});

describe('the gravity kernel in the browser', () => {
    it('gives the bits of the scalar kernel', async () => {
        const bench = await serve(path.join(process.env.KALVORN_WEB, '..', 'bench'), 'bench.js');
        const page = await s.browser.newPage();
        await page.goto(`http://127.0.0.1:${bench.address().port}/?check`);
        await page.waitForFunction(() => document.title === 'done', {polling: 50});
        const out = await page.$eval('#out', (e) => e.textContent.trim()).then((t) => t.split('\n'));
        // the real model, 501 particles, many attractors, the counts at the
        // kernel's edges, an attractor at infinity
        assert.strictEqual(out.length, 5, out.join('\n'));
        for (const line of out) assert.match(line, /browser kernel (\w+), scalar kernel \1: the same$/);
        await page.close();
        bench.close();
    });
});
