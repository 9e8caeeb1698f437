// Drives the browser build in Debian's headless Chromium: serves the web
// folder on 127.0.0.1, types key scripts as real keyboard events, reads the
// canvas, and runs the native program headless on the same key scripts.
'use strict';

const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const {execFileSync} = require('child_process');
const puppeteer = require('puppeteer-core');
const {before, after} = require('node:test');

const webdir = process.env.KALVORN_WEB;
const nativebin = process.env.KALVORN_BIN;
const chromium = process.env.KALVORN_CHROMIUM || '/usr/bin/chromium';

// how long a wait for the page may take before the test fails: far more
// than it takes on a loaded machine with two cores, so it only ends a wait
// that would never end
const waitms = 120000;

const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm'};

// a static server for the site folder (or another), as any static host
// would serve it; how.missing names files it does not have, how.types
// replaces content types by extension, how.nosniff forbids the browser to
// guess a type
function serve(dir = webdir, main = 'kalvorn.js', how = {}) {
    if (!dir || !fs.existsSync(path.join(dir, main)))
        throw new Error('no browser build in ' + dir + ': make web builds it');
    return new Promise((resolve) => {
        const server = http.createServer((req, res) => {
            let rel = decodeURIComponent(new URL(req.url, 'http://local').pathname);
            if (rel.endsWith('/')) rel += 'index.html';  // as static hosts serve a folder
            const file = path.join(dir, path.normalize(rel));
            if (!file.startsWith(dir)) {
                res.writeHead(403);
                res.end();
                return;
            }
            fs.readFile(file, (err, data) => {
                if (err || (how.missing || []).includes(path.basename(file))) {
                    res.writeHead(404);
                    res.end();
                    return;
                }
                const ext = path.extname(file);
                const headers = {'Content-Type': (how.types || {})[ext] || types[ext] || 'application/octet-stream'};
                if (how.nosniff) headers['X-Content-Type-Options'] = 'nosniff';
                headers['Content-Length'] = data.length;
                res.writeHead(200, headers);
                res.end(data);
            });
        });
        server.listen(0, '127.0.0.1', () => resolve(server));
    });
}

async function launch() {
    const args = ['--headless=new', '--no-first-run', '--disable-gpu'];
    // root (as on CI) cannot use Chromium's sandbox
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    return puppeteer.launch({executablePath: chromium, headless: true, args, timeout: waitms});
}

// the key script names of the native headless mode, as browser key names
const named = {
    Enter: 'Enter', Esc: 'Escape', Space: 'Space', Backspace: 'Backspace', Tab: 'Tab',
    Up: 'ArrowUp', Down: 'ArrowDown', Left: 'ArrowLeft', Right: 'ArrowRight', Home: 'Home', End: 'End',
    PgUp: 'PageUp', PgDn: 'PageDown', Ins: 'Insert', Del: 'Delete',
};
for (let i = 1; i <= 10; i++) named['F' + i] = 'F' + i;

// splits a key script of named keys, "text", drag DX DY, wheel N and wait N
// into its tokens; a wait (key tests that find no key) is what the browser
// sees while nobody types, so it types nothing. alt+KEY (browser only) is a
// key (a named one or a character) pressed with Alt held.
function tokens(script) {
    const out = [];
    const re = /"([^"]*)"|wait\s+\d+|drag\s+(-?\d+)\s+(-?\d+)|wheel\s+(-?\d+)|alt\+(\S+)|(\S+)/g;
    let m;
    while ((m = re.exec(script)))
        if (m[1] !== undefined) out.push({text: m[1]});
        else if (m[2] !== undefined) out.push({drag: [Number(m[2]), Number(m[3])]});
        else if (m[4] !== undefined) out.push({wheel: Number(m[4])});
        else if (m[5] !== undefined) out.push({alt: m[5]});
        else if (m[6] !== undefined) out.push({key: m[6]});
    return out;
}

// One browser page with the program. Each page has a fresh profile, so the
// kept files start as on a first visit.
class webpage {
    static async open(browser, server, viewport = {width: 1100, height: 700}) {
        const w = new webpage();
        w.context = await browser.createBrowserContext();
        w.page = await w.context.newPage();
        w.page.setDefaultTimeout(waitms);
        w.errors = [];
        w.page.on('pageerror', (e) => w.errors.push(e.message));
        // the keys that reached the browser's own handling (not kept from it)
        await w.page.evaluateOnNewDocument(() => {
            window.tobrowser = [];
            addEventListener('keydown', (e) => { if (!e.defaultPrevented) tobrowser.push(e.key); });
        });
        await w.page.setViewport(viewport);
        w.url = 'http://127.0.0.1:' + server.address().port + '/index.html';
        const t0 = Date.now();
        await w.page.goto(w.url);
        await w.idle();
        w.loadms = Date.now() - t0;
        return w;
    }
    async close() { await this.context.close(); }
    async reload() {
        await this.page.reload();
        await this.idle();
    }
    // types the script into the canvas as real key presses, drags and wheel
    // notches (a drag of DX, DY screen pixels with the left button)
    async type(script) {
        await this.page.focus('#screen');
        const box = await (await this.page.$('#screen')).boundingBox();
        const cx = box.x + box.width / 2, cy = box.y + box.height / 2, scale = box.width / 640;
        const mouse = this.page.mouse;
        for (const t of tokens(script)) {
            if (t.drag) {
                await mouse.move(cx, cy);
                await mouse.down();
                await mouse.move(cx + t.drag[0] * scale, cy + t.drag[1] * scale, {steps: 5});
                await mouse.up();
            } else if (t.wheel !== undefined) {
                await mouse.move(cx, cy);
                for (let i = 0; i < Math.abs(t.wheel); i++) await mouse.wheel({deltaY: t.wheel > 0 ? -100 : 100});
            } else if (t.alt !== undefined) {
                await this.page.keyboard.down('Alt');
                await this.page.keyboard.press(named[t.alt] || t.alt);
                await this.page.keyboard.up('Alt');
            } else if (t.text !== undefined) {
                await this.page.keyboard.type(t.text);
            } else {
                if (!named[t.key]) throw new Error('no browser key for ' + t.key);
                await this.page.keyboard.press(named[t.key]);
            }
        }
    }
    // taps keys of the page's key row (their labels, as F1 or Space)
    async tap(...labels) {
        for (const k of labels) await this.page.tap(`#keys button[data-key="${k}"]`);
    }
    // one finger dragged by DX, DY screen pixels from the picture's centre,
    // then two fingers spread apart by a factor
    async touchdrag(dx, dy) {
        const {cx, cy, scale} = await this.centre();
        const t = this.page.touchscreen;
        await t.touchStart(cx, cy);
        for (let i = 1; i <= 5; i++) await t.touchMove(cx + dx * scale * i / 5, cy + dy * scale * i / 5);
        await t.touchEnd();
    }
    async pinch(factor) {
        const {cx, cy} = await this.centre();
        const cdp = await this.page.createCDPSession();
        const at = (d) => [{x: cx - d, y: cy, id: 1}, {x: cx + d, y: cy, id: 2}];
        await cdp.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: at(40)});
        for (let i = 1; i <= 10; i++)
            await cdp.send('Input.dispatchTouchEvent', {type: 'touchMove', touchPoints: at(40 * Math.pow(factor, i / 10))});
        await cdp.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
        await cdp.detach();
    }
    async centre() {
        const box = await (await this.page.$('#screen')).boundingBox();
        return {cx: box.x + box.width / 2, cy: box.y + box.height / 2, scale: box.width / 640};
    }
    // the text of the message in the picture's place, or null when none shows
    async notice() {
        return this.page.evaluate(() => document.getElementById('notice').hidden ? null : document.getElementById('noticetext').textContent);
    }
    // until the program waits for a key with every key used and the newest
    // picture shown, with the text cursor (if any) in its dark phase
    async idle(timeout = waitms) {
        await this.page.waitForFunction(() => {
            const s = window.Module && Module.kalvornstate;
            return s && s.frames > 0 && s.waiting && !s.pending && !s.cursor;
        }, {timeout, polling: 20});
    }
    // compares the canvas with a PNG (bytes), placed at the top of the canvas
    // or centred as text mode is, but for the text rows (from 1) in skip;
    // returns the number of differing pixels and the first one. The canvas
    // is read when the page is idle (as idle() waits for it) in the same turn
    // of the page's event loop, so a cursor blinking on meanwhile is not read.
    async compare(png, skip = []) {
        return this.page.evaluate(async (b64, skip, waitms) => {
            const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
            const bmp = await createImageBitmap(new Blob([bytes], {type: 'image/png'}),
                {colorSpaceConversion: 'none', premultiplyAlpha: 'none'});
            const ref = new OffscreenCanvas(bmp.width, bmp.height).getContext('2d');
            ref.drawImage(bmp, 0, 0);
            const want = ref.getImageData(0, 0, bmp.width, bmp.height).data;
            const idle = (s) => s.frames > 0 && s.waiting && !s.pending && !s.cursor;
            for (const t0 = Date.now(); !idle(Module.kalvornstate);) {
                if (Date.now() - t0 > waitms) throw new Error('the page did not become idle');
                await new Promise((r) => setTimeout(r, 20));
            }
            const c = document.getElementById('screen');
            const got = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            const top = (c.height - bmp.height) / 2;
            let bad = 0, first = null;
            for (let y = 0; y < c.height; y++)
                for (let x = 0; x < c.width; x++) {
                    const i = (y * c.width + x) * 4;
                    const inside = y >= top && y < top + bmp.height;
                    if (inside && skip.includes(Math.floor((y - top) / 16) + 1)) continue;
                    const j = ((y - top) * bmp.width + x) * 4;
                    for (let k = 0; k < 3; k++) {
                        const w = inside ? want[j + k] : 0;  // the bars around text mode are black
                        if (got[i + k] !== w) {
                            if (!bad++) first = {x, y, got: [got[i], got[i + 1], got[i + 2]], want: inside ? [want[j], want[j + 1], want[j + 2]] : [0, 0, 0]};
                            break;
                        }
                    }
                }
            return {size: [c.width, c.height, bmp.width, bmp.height], bad, first};
        }, Buffer.from(png).toString('base64'), skip, waitms);
    }
    // the pixels of the picture's place, as the page shows it (a
    // screenshot), that let the page behind show through
    async seethrough() {
        const box = await (await this.page.$('#screen')).boundingBox();
        const png = await this.page.screenshot({clip: box, omitBackground: true, encoding: 'base64'});
        return this.page.evaluate(async (b64) => {
            const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
            const bmp = await createImageBitmap(new Blob([bytes], {type: 'image/png'}),
                {colorSpaceConversion: 'none', premultiplyAlpha: 'none'});
            const g = new OffscreenCanvas(bmp.width, bmp.height).getContext('2d');
            g.drawImage(bmp, 0, 0);
            const px = g.getImageData(0, 0, bmp.width, bmp.height).data;
            let n = 0;
            for (let i = 3; i < px.length; i += 4) n += px[i] !== 255;
            return n;
        }, png);
    }
    async canvaspng(file) {
        const url = await this.page.evaluate(() => document.getElementById('screen').toDataURL('image/png'));
        fs.writeFileSync(file, Buffer.from(url.split(',')[1], 'base64'));
    }
    async files() {
        return this.page.evaluate(() => Module.kalvornfiles.list().map((f) => ({
            name: f.name, bytes: Array.from(Module.kalvornfiles.read(f.name))})));
    }
    // the keys typed so far that the page left to the browser
    async tobrowser() { return this.page.evaluate(() => tobrowser); }
    // the names in the page's file list
    async listed() {
        return this.page.$$eval('#files a', (as) => as.map((a) => a.textContent));
    }
    async upload(file) {
        const input = await this.page.$('#upload');
        const name = path.basename(file).toUpperCase();
        await input.uploadFile(file);
        await this.page.waitForFunction((n) => Module.kalvornfiles.list().some((f) => f.name === n), {}, name);
    }
    // downloads a file through its link in the file list into dir
    async download(name, dir) {
        const cdp = await this.page.createCDPSession();
        await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: dir, browserContextId: this.context.id});
        const links = await this.page.$$('#files a');
        for (const a of links)
            if ((await a.evaluate((e) => e.textContent)) === name) await a.click();
        // Chromium writes a download under another name and renames it when whole
        const file = path.join(dir, name);
        for (const t0 = Date.now(); !fs.existsSync(file);) {
            if (Date.now() - t0 > waitms) throw new Error(name + ' was not downloaded');
            await new Promise((r) => setTimeout(r, 25));
        }
        return fs.readFileSync(file);
    }
}

function scratch(name) {
    return fs.mkdtempSync(path.join(os.tmpdir(), 'kalvorn-web-' + name + '-'));
}

// runs the native program headless on a key script in dir; returns its
// exit status (3 when the script ran out)
function native(dir, script) {
    fs.writeFileSync(path.join(dir, 'keys.txt'), script);
    try {
        execFileSync(nativebin, ['--headless', '--keys', 'keys.txt'], {cwd: dir, stdio: ['ignore', 'ignore', 'pipe']});
        return 0;
    } catch (e) {
        if (e.status === null) throw e;
        return e.status;
    }
}

// A settings file for a short recorded run: output disk, record frequency 4
// (65 entries, 260 steps), crosses, centre-of-mass tracking, Doppler
// mimicry; two galaxies of 10 rings of 25 brought together by the
// retrotrajectory.
const webrun = [
    'WEBRUN',
    '0 2 4 1.000000 1.000000 0 1 2 2 1 3 1 0 1.000000e+19 1.000000e+39 1.000000e+13 6.673000e-03',
    '0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1000.000000 2 20 10 25 0 0 10',
    '0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 700.000000 2 16 10 25 40 15 13',
    '14.000000 0.600000 25.000000 60.000000 -80.000000 8 2 10 4 4 8 0 0 0',
].join('\r\n') + '\r\n';

// Properties page: Load Settings (field 5) of a file by name
const load = (name) => `Down Down Down Down Right "${name}" Enter`;

// One static server and one headless Chromium for a test file: started
// before its first test, closed after its last
function session() {
    const s = {};
    before(async () => {
        s.server = await serve();
        s.browser = await launch();
    });
    after(async () => {
        await s.browser.close();
        s.server.close();
    });
    return s;
}

module.exports = {serve, session, launch, webpage, scratch, native, webdir, nativebin, waitms, webrun, load};
