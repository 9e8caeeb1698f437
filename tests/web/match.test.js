// A pair's picture in the browser: a picture added to the page shows beneath
// the run screen, "x" and two clicks on the canvas mark its nuclei and write
// its target, and the canvas is the native program's composite pixel for
// pixel.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const {execFileSync} = require('child_process');
const {describe, it} = require('node:test');
const {session, webpage, scratch, nativebin, webrun, load} = require('./harness');


// an RGB PNG of 320 x 240: a red block and a blue one on a grey gradient
function picture() {
    const w = 320, h = 240;
    const raw = Buffer.alloc((w * 3 + 1) * h);
    for (let y = 0; y < h; y++) {
        raw[y * (w * 3 + 1)] = 0;
        for (let x = 0; x < w; x++) {
            const i = y * (w * 3 + 1) + 1 + x * 3;
            const g = Math.floor((x + y) / 4) % 80;
            let rgb = [g, g, g];
            if (x >= 60 && x < 67 && y >= 80 && y < 87) rgb = [255, 0, 0];
            if (x >= 200 && x < 207 && y >= 110 && y < 117) rgb = [0, 0, 255];
            raw[i] = rgb[0], raw[i + 1] = rgb[1], raw[i + 2] = rgb[2];
        }
    }
    const crc = (b) => {
        let c = ~0;
        for (const v of b) {
            c ^= v;
            for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
        }
        return ~c >>> 0;
    };
    const chunk = (type, data) => {
        const len = Buffer.alloc(4), sum = Buffer.alloc(4);
        len.writeUInt32BE(data.length);
        sum.writeUInt32BE(crc(Buffer.concat([Buffer.from(type), data])));
        return Buffer.concat([len, Buffer.from(type), data, sum]);
    };
    const ihdr = Buffer.alloc(13);
    ihdr.writeUInt32BE(w, 0), ihdr.writeUInt32BE(h, 4), ihdr[8] = 8, ihdr[9] = 2;
    return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
        chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

const s = session();

describe('a pair\'s picture in the browser', () => {
    it('shows beneath the run screen, takes two clicks for its nuclei, and is the native composite', async () => {
        const page = await webpage.open(s.browser, s.server);
        const dir = scratch('target');
        fs.writeFileSync(path.join(dir, 'webrun.set'), webrun);
        fs.writeFileSync(path.join(dir, 'WEBRUN.SET'), webrun);
        fs.writeFileSync(path.join(dir, 'PAIR.PNG'), picture());
        await page.upload(path.join(dir, 'webrun.set'));
        await page.upload(path.join(dir, 'PAIR.PNG'));
        const script = load('webrun') + ' F2 F4 F2 F2 F1 F1 "x"';
        await page.type(script);
        await page.idle();
        // two clicks on the canvas, at screen pixels (127, 167) and (407, 227)
        const {cx, cy, scale} = await page.centre();
        for (const [x, y] of [[127, 167], [407, 227]]) {
            await page.page.mouse.click(cx + (x + 0.5 - 320) * scale, cy + (y + 0.5 - 240) * scale);
            await page.idle();
        }
        // the native program on the same keys, the same picture beneath
        fs.writeFileSync(path.join(dir, 'keys.txt'), script + ' click 127 167 click 407 227 view native.png\n');
        try {
            execFileSync(nativebin, ['--headless', '--keys', 'keys.txt', '--target', 'PAIR.PNG'], {cwd: dir, stdio: 'ignore'});
        } catch (e) {
            assert.strictEqual(e.status, 3, 'native run');  // the script ran out after the picture
        }
        // both wrote the same target
        const files = await page.files();
        const tgt = files.find((f) => f.name === 'PAIR.TGT');
        assert.ok(tgt, 'PAIR.TGT kept: ' + files.map((f) => f.name));
        assert.strictEqual(Buffer.from(tgt.bytes).toString(), fs.readFileSync(path.join(dir, 'PAIR.TGT'), 'utf8'));
        const r = await page.compare(fs.readFileSync(path.join(dir, 'native.png')));
        if (r.bad) await page.canvaspng(path.join(dir, 'browser.png'));
        assert.strictEqual(r.bad, 0, `${r.bad} pixels differ from the native composite, first ${JSON.stringify(r.first)} (pictures in ${dir})`);
        // the picture shows: its grey gradient (levels 1 to 79) is on the canvas
        const grey = await page.page.evaluate(() => {
            const c = document.getElementById('screen');
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let n = 0;
            for (let i = 0; i < d.length; i += 4) n += d[i] > 0 && d[i] < 80 && d[i] === d[i + 1] && d[i] === d[i + 2];
            return n;
        });
        assert.ok(grey > 1000, 'pixels of the picture on the canvas: ' + grey);
        await page.close();
        fs.rmSync(dir, {recursive: true, force: true});
    });
});
