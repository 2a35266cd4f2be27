// The npm address parser over one text per line of standard input, as the
// benchmark times it beside quorvale-find: every line parsed, one result line
// written for each (the province, city and area it found), to standard output.
'use strict';

const AddressParse = require('address-parse').default;
const readline = require('readline');

const lines = readline.createInterface({input: process.stdin, crlfDelay: Infinity});
const out = [];
let count = 0;
lines.on('line', (line) => {
    const [found] = AddressParse.parse(line);
    out.push(found ? [found.province, found.city, found.area].join(',') : '');
    if (out.length >= 10000) {
        process.stdout.write(out.join('\n') + '\n');
        out.length = 0;
    }
    ++count;
});
lines.on('close', () => {
    process.stdout.write(out.join('\n') + '\n');
    process.stderr.write(`${count} lines\n`);
});
