// The gravity step in headless Chromium (bench.html of the browser build)
// beside the native scalar kernel (kalvorn_bench): prints both figures in
// nanoseconds per particle-step and their ratio.
'use strict';

const {execFileSync} = require('child_process');
const {serve, launch} = require('./harness');

(async () => {
    const server = await serve();
    const browser = await launch();
    const page = await browser.newPage();
    await page.goto('http://127.0.0.1:' + server.address().port + '/bench.html');
    await page.waitForFunction(() => document.title === 'done', {timeout: 120000});
    const out = await page.$eval('#out', (e) => e.textContent.trim());
    await browser.close();
    server.close();
    console.log(out);
    const web = Number(/([\d.]+) ns per particle-step/.exec(out)[1]);
    const json = JSON.parse(execFileSync(process.env.KALVORN_BENCH,
        ['--benchmark_filter=real_model_scalar_kernel', '--benchmark_format=json', '--benchmark_min_time=2'],
        {encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore']}));
    const nat = json.benchmarks[0].per_particle_step * 1e9;
    console.log(`gravity step, native scalar kernel: ${nat.toFixed(2)} ns per particle-step`);
    console.log(`browser / native scalar: ${(web / nat).toFixed(2)}`);
})().catch((e) => {
    console.error(e);
    process.exit(1);
});
