// Figures of the browser build in headless Chromium: the gravity step
// (the benchmark page) beside the native scalar kernel (kalvorn_bench), the page's
// load time, the steps per second of a drawn run, and the main thread's busy
// time while the program waits for a key.
'use strict';

const fs = require('fs');
const path = require('path');
const {execFileSync} = require('child_process');
const {serve, launch, webpage, scratch} = require('./harness');

// CPU seconds used so far by this browser's processes (found by its profile
// folder, so other browsers on the machine do not count): its renderers (the
// tab), all of them, and of the renderers' threads the main one (the
// program's), the compositor and the worker pool (which compiles the
// program's hot code the first time it runs)
function cpu(browser) {
    const profile = browser.process().spawnargs.find((a) => a.startsWith('--user-data-dir='));
    const hz = 100;  // clock ticks per second on Linux
    const secs = (stat) => {
        const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        return (Number(f[11]) + Number(f[12])) / hz;  // utime, stime
    };
    let tab = 0, all = 0, main = 0, compositor = 0, pool = 0;
    for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
        let cmd, used;
        try {
            cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1');
            if (!cmd.includes(profile)) continue;
            used = secs(fs.readFileSync(`/proc/${pid}/stat`, 'latin1'));
        } catch (e) {
            continue;  // gone meanwhile
        }
        all += used;
        if (!cmd.includes('--type=renderer')) continue;
        tab += used;
        let tasks = [];
        try {
            tasks = fs.readdirSync(`/proc/${pid}/task`);
        } catch (e) {}
        for (const tid of tasks) {
            try {
                const stat = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, 'latin1');
                const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
                if (tid === pid) main += secs(stat);
                else if (name === 'Compositor') compositor += secs(stat);
                else if (name.startsWith('ThreadPool')) pool += secs(stat);
            } catch (e) {}
        }
    }
    return {tab, all, main, compositor, pool};
}

// the steps per second of the desktop window at a delay (bench/window.sh on
// a virtual X server), or null when it cannot run here
function windowpace(delay) {
    try {
        const out = execFileSync(path.join(__dirname, '../../scripts/xrun'),
            ['-s', '-screen 0 1920x1080x24', path.join(__dirname, '../../bench/window.sh'), process.env.KALVORN_BIN, String(delay)],
            {encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore']});
        // the column headed "window" in the table
        const lines = out.split('\n').map((l) => l.trim().split(/\s+/));
        const head = lines.find((l) => l[0] === 'delay');
        const row = lines.find((l) => l[0] === String(delay));
        const pace = head && row ? Number(row[head.indexOf('window')]) : NaN;
        return pace > 0 ? pace : null;
    } catch (e) {
        return null;
    }
}

// a recorded run of 65 entries of 30 steps: 1950 steps of the 502-particle
// benchmark model, drawn every second step
const settings = [
    'BENCH',
    '0 2 30 1.000000 1.000000 0 1 2 2 1 3 0 0 1.000000e+19 1.000000e+39 1.000000e+13 6.673000e-03',
    '0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1000.000000 2 20 10 25 0 0 10',
    '0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 700.000000 2 16 10 25 40 15 13',
    '14.000000 0.600000 25.000000 60.000000 -80.000000 8 2 10 4 4 8 0 0 0',
].join('\r\n') + '\r\n';

(async () => {
    const benchserver = await serve(process.env.KALVORN_WEBBENCH, 'bench.js');
    const server = await serve();
    const browser = await launch();
    const page = await browser.newPage();
    await page.goto('http://127.0.0.1:' + benchserver.address().port + '/');
    await page.waitForFunction(() => document.title === 'done', {timeout: 120000});
    const out = await page.$eval('#out', (e) => e.textContent.trim());
    await page.close();
    benchserver.close();
    console.log(out);
    const web = Number(/gravity step in the browser: ([\d.]+) ns per particle-step/.exec(out)[1]);
    if (/DIFFERENT/.test(out)) throw new Error('the browser kernel does not give the scalar kernel\'s bits');
    // the native four-lane (AVX2) and scalar kernels on the same model
    const json = JSON.parse(execFileSync(process.env.KALVORN_BENCH,
        ['--benchmark_filter=real_model_(avx2|scalar)_kernel', '--benchmark_format=json', '--benchmark_min_time=2'],
        {encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore']}));
    const nat = (kind) => json.benchmarks.find((b) => b.name.includes(kind)).per_particle_step * 1e9;
    const avx2 = nat('avx2'), scalar = nat('scalar');
    console.log(`gravity step, native AVX2 kernel: ${avx2.toFixed(2)} ns per particle-step; native scalar kernel: ${scalar.toFixed(2)}`);
    console.log(`browser / native AVX2 kernel: ${(web / avx2).toFixed(2)}; browser / native scalar: ${(web / scalar).toFixed(2)}`);

    const w = await webpage.open(browser, server);
    console.log(`page load to the first picture, waiting for a key: ${w.loadms} ms`);
    // idle: the main thread's task time over three seconds on the Properties page
    const cdp = await w.page.createCDPSession();
    await cdp.send('Performance.enable');
    const busy = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
    const b0 = await busy();
    await new Promise((r) => setTimeout(r, 3000));
    console.log(`idle on the Properties page: main thread busy ${((await busy() - b0) / 3 * 100).toFixed(2)} % of the time`);
    const dir = scratch('bench');
    fs.writeFileSync(path.join(dir, 'BENCH.SET'), settings);
    await w.upload(path.join(dir, 'BENCH.SET'));
    await w.type('Down Down Down Down Right "bench" Enter F2 F4 F2 F2 F1 F1');
    await w.idle();
    const t0 = Date.now();
    await w.type('Space');
    await w.idle(120000);
    const ms = Date.now() - t0;
    console.log(`a drawn run in the page: 1950 steps of 502 particles (Draw Frequency 2, crosses) in ${ms} ms, ${(1950 / ms * 1000).toFixed(0)} steps per second`);

    // the presets' delay of 1600 µs: 6500 steps (65 entries of 100 kept in
    // memory), in a tab in front and in one the browser hides
    const paced = settings.replace('BENCH', 'PACED').replace('0 2 30 1.000000 1.000000 0 ', '0 1 100 1.000000 1.000000 1600 ');
    fs.writeFileSync(path.join(dir, 'PACED.SET'), paced);
    await w.upload(path.join(dir, 'PACED.SET'));
    const pacedrun = async (hide) => {
        await w.type('Esc Down Down Down Down Right "paced" Enter F2 F4 F2 F2 F1 F1');
        await w.idle();
        let other = null;
        if (hide) {
            other = await w.context.newPage();
            await other.bringToFront();
            if (await w.page.evaluate(() => document.visibilityState) !== 'hidden') throw new Error('the tab is not hidden');
        }
        // the page notes when the program next waits for a key: the end of
        // the run, timed on the page's clock. The benchmark waits for that
        // note without asking the page again and again, which would cost
        // the tab some of what is measured.
        const p0 = await w.page.evaluate(() => {
            const s = Module.kalvornstate;
            let waiting = s.waiting;
            s.waited = new Promise((r) => Object.defineProperty(s, 'waiting', {configurable: true, get: () => waiting,
                set: (v) => { waiting = v; if (v) r(performance.now()); }}));
            return performance.now();
        });
        const c0 = cpu(browser), t0 = Date.now();
        await w.type('Space');
        const ended = await w.page.evaluate(() => Module.kalvornstate.waited);
        const c1 = cpu(browser), cpusecs = (Date.now() - t0) / 1000, secs = (ended - p0) / 1000;
        if (other) await other.close();
        await w.page.bringToFront();
        await w.idle();
        const share = (k) => (c1[k] - c0[k]) / cpusecs * 100;
        return {steps: 6500 / secs, tab: share('tab'), all: share('all'), main: share('main'), compositor: share('compositor'), pool: share('pool')};
    };
    const front = await pacedrun(false);
    const hidden = await pacedrun(true);
    const desk = windowpace(1600);
    const threads = (r) => `main thread ${r.main.toFixed(1)}, compositor ${r.compositor.toFixed(1)}, pool ${r.pool.toFixed(1)} %`;
    console.log(`delay 1600 µs, 6500 steps drawn every second step: ${front.steps.toFixed(1)} steps per second, ` +
        `the tab's CPU ${front.tab.toFixed(1)} % of a core (the whole browser ${front.all.toFixed(1)} %; ${threads(front)})`);
    console.log(`  the same in a hidden tab: ${hidden.steps.toFixed(1)} steps per second, the tab's CPU ${hidden.tab.toFixed(1)} % ` +
        `(the whole browser ${hidden.all.toFixed(1)} %; ${threads(hidden)})`);
    if (desk) console.log(`  the desktop window at delay 1600: ${desk.toFixed(1)} steps per second; page / window ${(front.steps / desk).toFixed(3)}`);
    else console.log('  the desktop window could not be measured here (scripts/xrun, bench/window.sh)');
    fs.rmSync(dir, {recursive: true});
    await browser.close();
    server.close();
})().catch((e) => {
    console.error(e);
    process.exit(1);
});
