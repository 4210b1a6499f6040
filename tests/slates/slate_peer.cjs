// A slate peer built on the reference JavaScript packages, for the interop test. It joins a
// slate stream, makes seeded random edits with random pauses and disconnections of its own,
// then answers commands on stdin:  "report" -> one JSON line {event:"report", text, sv}; "quit".
// Usage: node slate_peer.cjs URL SEED OPS   (NODE_PATH must reach yjs and y-protocols)
'use strict';
const http = require('http');
const crypto = require('crypto');
const readline = require('readline');
const Y = require('yjs');
const syncProtocol = require('y-protocols/sync');
const awarenessProtocol = require('y-protocols/awareness');
const encoding = require('lib0/encoding');
const decoding = require('lib0/decoding');

const [url, seedText, opsText] = process.argv.slice(2);
const seed = Number(seedText);
const totalOps = Number(opsText);

function mulberry32(a) {
  return () => {
    a |= 0; a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = mulberry32(seed);
const randomInt = (n) => Math.floor(random() * n);

function out(obj) { process.stdout.write(JSON.stringify(obj) + '\n'); }

// A minimal WebSocket client (RFC 6455) on an HTTP upgrade: binary frames, close, ping.
function openSocket(address, handlers) {
  const target = new URL(address.replace(/^ws/, 'http'));
  const request = http.request({
    host: target.hostname, port: target.port, path: target.pathname + target.search,
    headers: { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
               'Sec-WebSocket-Key': crypto.randomBytes(16).toString('base64') },
  });
  let socket = null;
  let closed = false;
  const finish = (code) => { if (!closed) { closed = true; handlers.onclose(code); } };
  const writeFrame = (opcode, payload) => {
    if (!socket || socket.destroyed) return;
    const length = payload.length;
    const header = length < 126 ? Buffer.from([0x80 | opcode, 0x80 | length])
      : length < 65536 ? Buffer.from([0x80 | opcode, 0x80 | 126, length >> 8, length & 0xff])
      : (() => { const h = Buffer.alloc(10); h[0] = 0x80 | opcode; h[1] = 0x80 | 127; h.writeBigUInt64BE(BigInt(length), 2); return h; })();
    const mask = crypto.randomBytes(4);
    const masked = Buffer.from(payload);
    for (let i = 0; i < masked.length; i++) masked[i] ^= mask[i & 3];
    socket.write(Buffer.concat([header, mask, masked]));
  };
  const api = {
    send: (bytes) => writeFrame(2, Buffer.from(bytes)),
    close: () => { writeFrame(8, Buffer.from([0x03, 0xe8])); if (socket) socket.end(); },
    isOpen: () => socket !== null && !closed,
  };
  request.on('upgrade', (response, upgraded, head) => {
    socket = upgraded;
    let buffer = head && head.length ? Buffer.from(head) : Buffer.alloc(0);
    let fragments = [];
    socket.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      for (;;) {
        if (buffer.length < 2) return;
        const fin = (buffer[0] & 0x80) !== 0;
        const opcode = buffer[0] & 0x0f;
        let length = buffer[1] & 0x7f;
        let offset = 2;
        if (length === 126) { if (buffer.length < 4) return; length = buffer.readUInt16BE(2); offset = 4; }
        else if (length === 127) { if (buffer.length < 10) return; length = Number(buffer.readBigUInt64BE(2)); offset = 10; }
        if (buffer.length < offset + length) return;
        const payload = buffer.subarray(offset, offset + length);
        buffer = buffer.subarray(offset + length);
        if (opcode === 8) { finish(payload.length >= 2 ? payload.readUInt16BE(0) : 1005); socket.end(); return; }
        if (opcode === 9) { writeFrame(10, payload); continue; }
        if (opcode === 10) continue;
        fragments.push(Buffer.from(payload));
        if (fin) { const message = Buffer.concat(fragments); fragments = []; handlers.onmessage(new Uint8Array(message)); }
      }
    });
    socket.on('close', () => finish(1006));
    socket.on('error', () => finish(1006));
    handlers.onopen();
  });
  request.on('response', (response) => { response.resume(); finish(1006); });
  request.on('error', () => finish(1006));
  request.end();
  return api;
}

const PROVIDER = Symbol('provider');
const doc = new Y.Doc();
const text = doc.getText('content');
const awareness = new awarenessProtocol.Awareness(doc);
let ws = null;
let synced = false;
let quitting = false;

const frame = (write) => { const e = encoding.createEncoder(); write(e); return encoding.toUint8Array(e); };
const send = (bytes) => { if (ws && ws.isOpen()) ws.send(bytes); };

doc.on('update', (update, origin) => {
  if (origin !== PROVIDER)
    send(frame((e) => { encoding.writeVarUint(e, 0); syncProtocol.writeUpdate(e, update); }));
});
awareness.on('update', ({ added, updated, removed }) => {
  const changed = added.concat(updated, removed);
  send(frame((e) => { encoding.writeVarUint(e, 1);
    encoding.writeVarUint8Array(e, awarenessProtocol.encodeAwarenessUpdate(awareness, changed)); }));
});

function connect() {
  if (quitting) return;
  const socket = openSocket(url, {
    onopen: () => {
      send(frame((e) => { encoding.writeVarUint(e, 0); syncProtocol.writeSyncStep1(e, doc); }));
      send(frame((e) => { encoding.writeVarUint(e, 1);
        encoding.writeVarUint8Array(e, awarenessProtocol.encodeAwarenessUpdate(awareness, [doc.clientID])); }));
    },
    onmessage: (data) => {
      const decoder = decoding.createDecoder(data);
      const kind = decoding.readVarUint(decoder);
      if (kind === 0) {
        const encoder = encoding.createEncoder();
        encoding.writeVarUint(encoder, 0);
        const syncType = syncProtocol.readSyncMessage(decoder, encoder, doc, PROVIDER);
        if (encoding.length(encoder) > 1) send(encoding.toUint8Array(encoder));
        if (syncType === 1) synced = true;
      } else if (kind === 1) {
        awarenessProtocol.applyAwarenessUpdate(awareness, decoding.readVarUint8Array(decoder), PROVIDER);
      }
    },
    onclose: () => {
      if (ws === socket) ws = null;
      synced = false;
      awarenessProtocol.removeAwarenessStates(awareness,
        Array.from(awareness.getStates().keys()).filter((c) => c !== doc.clientID), PROVIDER);
      if (!quitting) setTimeout(connect, 100 + randomInt(300));
    },
  });
  ws = socket;
}

const ALPHABET = 'abcdefghij klmnop\néß中';
function edit() {
  const length = text.length;
  if (length > 0 && random() < 0.35) {
    const index = randomInt(length);
    text.delete(index, Math.min(1 + randomInt(3), length - index));
  } else {
    let piece = '';
    for (let n = 1 + randomInt(4); n > 0; n--) piece += ALPHABET[randomInt(ALPHABET.length)];
    text.insert(randomInt(length + 1), piece);
  }
  if (random() < 0.1) {
    const at = randomInt(text.length + 1);
    awareness.setLocalStateField('cursor', { anchor: Y.createRelativePositionFromTypeIndex(text, at),
                                             head: Y.createRelativePositionFromTypeIndex(text, at) });
  }
}

let done = 0;
function step() {
  if (done >= totalOps) {
    const announce = () => (synced ? out({ event: 'done' }) : setTimeout(announce, 50));
    announce();
    return;
  }
  edit();
  done++;
  // Now and then this peer drops its own connection; edits go on meanwhile.
  if (ws && ws.isOpen() && random() < 0.03) ws.close();
  setTimeout(step, 5 + randomInt(35));
}

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const command = line.trim();
  if (command === 'report') {
    out({ event: 'report', text: text.toString(), synced,
          sv: Object.fromEntries(Array.from(Y.decodeStateVector(Y.encodeStateVector(doc))).map(([k, v]) => [String(k), v])) });
  } else if (command === 'quit') {
    quitting = true;
    awareness.setLocalState(null);
    if (ws) ws.close();
    setTimeout(() => process.exit(0), 100);
  }
});

connect();
step();
