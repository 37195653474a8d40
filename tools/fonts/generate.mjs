// Copies the web fonts that the pages use into ui/fonts from the npm packages
// of the font families (@fontsource), under the names the pages refer to, and
// writes ui/fonts/OFL.txt with each family's copyright notice and licence.
//
//   npm ci && node tools/fonts/generate.mjs
//
// Only the Latin subset of each weight is taken. OFL.txt has one section per
// family, headed "===== <short name> =====", with CR LF line ends.

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const packagesDir = path.join(repoRoot, 'node_modules/@fontsource');
const outputDir = path.join(repoRoot, 'ui/fonts');

// In the order of the licence file's sections.
const families = [
  { package: 'zen-old-mincho', shortName: 'zenoldmincho', weights: [400] },
  { package: 'zen-kaku-gothic-new', shortName: 'zenkakugothicnew', weights: [400, 500, 700] },
  { package: 'dm-mono', shortName: 'dmmono', weights: [400] },
];

function fail(message) {
  console.error(`fonts: ${message}`);
  process.exit(1);
}

function readPackageFile(family, relative) {
  const file = path.join(packagesDir, family.package, relative);
  if (!fs.existsSync(file)) {
    fail(`${file} is missing; run "npm ci" first`);
  }
  return fs.readFileSync(file);
}

fs.mkdirSync(outputDir, { recursive: true });

const licenceLines = [];
for (const family of families) {
  for (const weight of family.weights) {
    const font = readPackageFile(family, `files/${family.package}-latin-${weight}-normal.woff2`);
    if (font.subarray(0, 4).toString('latin1') !== 'wOF2') {
      fail(`${family.package} ${weight} is not a WOFF2 font`);
    }
    fs.writeFileSync(path.join(outputDir, `${family.package}-${weight}-latin.woff2`), font);
  }
  // The package's licence file is the family's copyright notice followed by
  // the full text of the SIL Open Font License 1.1.
  const licence = readPackageFile(family, 'LICENSE').toString('utf8').replace(/^\uFEFF/, '');
  if (!licence.includes('SIL OPEN FONT LICENSE Version 1.1')) {
    fail(`the licence of ${family.package} is not the SIL Open Font License 1.1`);
  }
  const lines = licence.replace(/\r\n/g, '\n').replace(/\s+$/, '').split('\n');
  licenceLines.push(`===== ${family.shortName} =====`, ...lines.map((line) => line.trimEnd()));
}
fs.writeFileSync(path.join(outputDir, 'OFL.txt'), licenceLines.map((line) => `${line}\r\n`).join(''));
