// Reads a web archive back with warcio (an independent reader) and checks
// it: every record's block digest, every response's payload digest, the
// request/response pairs, and that each URI=FILE pair given has a
// response whose content (transfer and content codings undone) is the
// file's bytes.  With --cdx=FILE the index lines of FILE must be those
// warcio's own indexer makes of the archive (the same url, mime, status,
// digest, length, offset and file name; the keys sorted), one per
// response.  An address given without a query also matches its records
// with one (a saved file's name has none).  Prints one line per record ("TYPE URI STATUS"), a line
// "FAIL ..." for each fault, and ends with status 1 when there was one.
//
//   node warc_check.mjs NODE_MODULES ARCHIVE [--cdx=FILE] [URI=FILE ...]
import { createRequire } from "node:module";
import crypto from "node:crypto";
import fs from "node:fs";
import zlib from "node:zlib";

const [modules, archive, ...rest] = process.argv.slice(2);
const cdxFile = (rest.find((a) => a.startsWith("--cdx=")) || "").slice(6);
const pairs = rest.filter((a) => !a.startsWith("--cdx="));
const require = createRequire(modules + "/");
const { WARCParser, CDXIndexer } = require("warcio");

let failed = false;
const fail = (text) => {
  failed = true;
  console.log("FAIL " + text);
};

const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
function base32(bytes) {
  let bits = 0, value = 0, out = "";
  for (const b of bytes) {
    value = (value << 8) | b;
    bits += 8;
    while (bits >= 5) {
      out += alphabet[(value >>> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  if (bits > 0) out += alphabet[(value << (5 - bits)) & 31];
  while (out.length % 8) out += "=";
  return out;
}
const sha1 = (bytes) => "sha1:" + base32(crypto.createHash("sha1").update(bytes).digest());

function splitHead(block) {
  for (let i = 0; i + 1 < block.length; i++) {
    if (block[i] !== 10) continue;
    if (block[i + 1] === 10) return i + 2;
    if (block[i + 1] === 13 && block[i + 2] === 10) return i + 3;
  }
  return -1;
}

function header(head, name) {
  for (const line of head.split(/\r?\n/)) {
    const colon = line.indexOf(":");
    if (colon > 0 && line.slice(0, colon).toLowerCase() === name) return line.slice(colon + 1).trim();
  }
  return "";
}

function dechunk(body) {
  const parts = [];
  let at = 0;
  for (;;) {
    const end = body.indexOf("\n", at);
    if (end < 0) throw new Error("chunk size line cut");
    const size = parseInt(body.slice(at, end).toString("latin1").split(";")[0].trim(), 16);
    at = end + 1;
    if (size === 0) return Buffer.concat(parts);
    parts.push(body.subarray(at, at + size));
    at += size;
    if (body[at] === 13) at++;
    if (body[at] === 10) at++;
  }
}

const ids = new Map();
const concurrent = [];
const contents = new Map();  // uri -> [content buffers of 200 responses]
const stream = fs.createReadStream(archive);
const parser = new WARCParser(stream, { parseHttp: false });
let count = 0;
for await (const record of parser) {
  count++;
  const type = record.warcType;
  const uri = record.warcTargetURI || "";
  const id = record.warcHeader("WARC-Record-ID");
  const block = Buffer.from(await record.readFully());
  if (record.warcHeaders.protocol !== "WARC/1.1") fail("version " + record.warcHeaders.protocol);
  if (!id || !/^<urn:uuid:[0-9a-f-]{36}>$/.test(id)) fail("record id " + id);
  if (ids.has(id)) fail("record id used twice: " + id);
  ids.set(id, { type, uri });
  if (!/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z$/.test(record.warcDate || "")) fail("date " + record.warcDate);
  if (block.length !== record.warcContentLength) fail("length of " + id);
  if (type !== "warcinfo" && record.warcBlockDigest !== sha1(block)) {
    fail(`block digest of ${type} ${uri}: ${record.warcBlockDigest} != ${sha1(block)}`);
  }
  if (type === "warcinfo") {
    console.log("warcinfo");
    continue;
  }
  if (uri.startsWith("<") || !/^https?:\/\//.test(uri)) fail("target " + uri);
  const want = type === "request" ? "request" : "response";
  if (record.warcContentType !== "application/http;msgtype=" + want) fail("content type " + record.warcContentType);
  for (const other of record.warcConcurrentTo || []) concurrent.push([id, other.trim(), uri]);
  const end = splitHead(block);
  if (end < 0) {
    fail("no head in " + type + " " + uri);
    continue;
  }
  const head = block.subarray(0, end).toString("latin1");
  if (type === "request") {
    console.log(`request ${uri} ${head.split(/\r?\n/)[0]}`);
    continue;
  }
  const status = head.split(" ")[1];
  // The codings as they came: "chunked" and the content coding, if any.
  const chunkedHead = header(head, "transfer-encoding").toLowerCase().includes("chunked");
  const codingHead = header(head, "content-encoding").toLowerCase();
  console.log(`${type} ${uri} ${status}${chunkedHead ? " chunked" : ""}${codingHead ? " " + codingHead : ""}`);
  if (type === "revisit") {
    if (record.warcHeader("WARC-Profile") !== "http://netpreserve.org/warc/1.1/revisit/server-not-modified") {
      fail("revisit profile of " + uri);
    }
    continue;
  }
  let body = block.subarray(end);
  try {
    if (header(head, "transfer-encoding").toLowerCase().includes("chunked")) body = dechunk(body);
  } catch (e) {
    fail("chunks of " + uri + ": " + e.message);
  }
  if (record.warcPayloadDigest !== sha1(body)) fail(`payload digest of ${uri}: ${record.warcPayloadDigest} != ${sha1(body)}`);
  const coding = header(head, "content-encoding").toLowerCase();
  try {
    if (coding === "gzip" || coding === "x-gzip") body = zlib.gunzipSync(body);
    else if (coding === "deflate") body = zlib.inflateSync(body);
  } catch (e) {
    fail("content coding of " + uri + ": " + e.message);
  }
  if (!contents.has(uri)) contents.set(uri, []);
  contents.get(uri).push(body);
}
for (const [from, to, uri] of concurrent) {
  const other = ids.get(to);
  if (!other) fail("concurrent record missing for " + uri);
  else if (other.uri !== uri) fail("concurrent record of another address for " + uri);
}
for (const pair of pairs) {
  const at = pair.indexOf("=");
  const uri = pair.slice(0, at), file = pair.slice(at + 1);
  const bytes = fs.readFileSync(file);
  // A saved name has no query: an address given without one stands for
  // itself with any query.
  const candidates = [...contents].filter(([u]) => u === uri || (!uri.includes("?") && u.split("?")[0] === uri));
  const found = candidates.some(([, list]) => list.some((c) => c.equals(bytes)));
  if (!found) fail("no response with the bytes of " + file + " for " + uri);
}
if (cdxFile) {
  const ours = fs.readFileSync(cdxFile, "latin1").split("\n").filter((l) => l.length);
  const keys = ours.map((l) => l.split(" ")[0] + " " + l.split(" ")[1]);
  if (keys.join("\n") !== [...keys].sort().join("\n")) fail("index not sorted");
  const byOffset = new Map();
  for (const line of ours) {
    const parts = line.split(" ");
    if (!/^\d{14}$/.test(parts[1])) fail("index time stamp " + parts[1]);
    const json = JSON.parse(line.slice(parts[0].length + parts[1].length + 2));
    byOffset.set(json.offset, json);
  }
  const indexer = new CDXIndexer({ format: "cdxj" });
  const name = archive.split("/").pop();
  let entries = 0;
  for await (const entry of indexer.iterIndex([{ filename: name, reader: fs.createReadStream(archive) }])) {
    entries++;
    const mine = byOffset.get(String(entry.offset));
    if (!mine) {
      fail("no index line at offset " + entry.offset + " for " + entry.url);
      continue;
    }
    for (const field of ["url", "mime", "status", "digest", "length", "filename"]) {
      if (String(mine[field]) !== String(entry[field])) fail(`index ${field} of ${entry.url}: ${mine[field]} != ${entry[field]}`);
    }
  }
  if (entries !== ours.length) fail(`index lines ${ours.length}, warcio finds ${entries}`);
  console.log(`index ${ours.length}`);
}
console.log(`records ${count}`);
process.exit(failed ? 1 : 0);
