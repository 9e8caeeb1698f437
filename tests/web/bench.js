// Figures of the browser build in headless Chromium: the gravity step
// (bench.html) beside the native scalar kernel (kalvorn_bench), the page's
// load time, the steps per second of a drawn run, and the main thread's busy
// time while the program waits for a key.
'use strict';

const fs = require('fs');
const path = require('path');
const {execFileSync} = require('child_process');
const {serve, launch, webpage, scratch} = require('./harness');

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
    const server = await serve();
    const browser = await launch();
    const page = await browser.newPage();
    await page.goto('http://127.0.0.1:' + server.address().port + '/bench.html');
    await page.waitForFunction(() => document.title === 'done', {timeout: 120000});
    const out = await page.$eval('#out', (e) => e.textContent.trim());
    await page.close();
    console.log(out);
    const web = Number(/([\d.]+) ns per particle-step/.exec(out)[1]);
    const json = JSON.parse(execFileSync(process.env.KALVORN_BENCH,
        ['--benchmark_filter=real_model_scalar_kernel', '--benchmark_format=json', '--benchmark_min_time=2'],
        {encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore']}));
    const nat = json.benchmarks[0].per_particle_step * 1e9;
    console.log(`gravity step, native scalar kernel: ${nat.toFixed(2)} ns per particle-step`);
    console.log(`browser / native scalar: ${(web / nat).toFixed(2)}`);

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
    fs.rmSync(dir, {recursive: true});
    await browser.close();
    server.close();
})().catch((e) => {
    console.error(e);
    process.exit(1);
});
