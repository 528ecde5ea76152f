// Prints the median milliseconds of parse5 parsing each file named on the
// command line as a full HTML5 document: one number per line.
// parse5 is looked up in PARSE5_DIR (a node_modules folder) when set.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const dir = process.env.PARSE5_DIR;
const { parse } = await import(dir ? pathToFileURL(path.join(dir, 'parse5', 'dist', 'index.js')).href : 'parse5');
const runs = Number(process.env.RUNS ?? 5);
for (const file of process.argv.slice(2)) {
  const text = fs.readFileSync(file, 'utf8');
  parse(text);  // warm up
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t = process.hrtime.bigint();
    parse(text);
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  times.sort((a, b) => a - b);
  console.log(times[Math.floor(times.length / 2)].toFixed(2));
}
