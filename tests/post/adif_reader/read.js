// Reads an ADIF file with an independent parser and prints what it found
// as JSON: { header: {...}, records: [{...}, ...] }.
'use strict';
const fs = require('fs');
const { AdifParser } = require('adif-parser-ts');

const text = fs.readFileSync(process.argv[2], 'latin1');
process.stdout.write(JSON.stringify(AdifParser.parseAdi(text)) + '\n');
