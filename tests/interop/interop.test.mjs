// Our engine against the reference JavaScript implementation, both ways: updates, full states,
// sync frames, awareness updates and relative positions, plus randomised two-way sessions.
// The native side is the vantu-crdt-peer program (path in VANTU_CRDT_PEER).
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { createInterface } from 'node:readline'
import { existsSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
if (!existsSync(join(here, 'node_modules', 'yjs'))) {
  throw new Error('tests/interop/node_modules is missing: run ./run deps (npm ci in tests/interop)')
}
if (!process.env.VANTU_CRDT_PEER) {
  throw new Error('VANTU_CRDT_PEER must name the vantu-crdt-peer program (CTest sets it)')
}
const Y = await import('yjs')
const syncProtocol = await import('y-protocols/sync')
const awarenessProtocol = await import('y-protocols/awareness')
const encoding = await import('lib0/encoding')
const decoding = await import('lib0/decoding')

const toHex = (bytes) => Buffer.from(bytes).toString('hex')
const fromHex = (hex) => new Uint8Array(Buffer.from(hex, 'hex'))
const utf8Hex = (s) => Buffer.from(s, 'utf8').toString('hex')
const fromUtf8Hex = (hex) => Buffer.from(hex, 'hex').toString('utf8')

// The native document, one command per line.
class NativePeer {
  constructor (clientId) {
    this.clientId = clientId
    this.proc = spawn(process.env.VANTU_CRDT_PEER, [String(clientId)], { stdio: ['pipe', 'pipe', 'inherit'] })
    this.waiting = []
    createInterface({ input: this.proc.stdout }).on('line', (line) => this.waiting.shift()(line))
  }

  send (line) {
    return new Promise((resolve) => {
      this.waiting.push(resolve)
      this.proc.stdin.write(line + '\n')
    })
  }

  async expect (line, prefix) {
    const answer = await this.send(line)
    assert.ok(answer.startsWith(prefix), `${line.slice(0, 60)} -> ${answer}`)
    return answer.slice(prefix.length).trim()
  }

  async insert (index, s) {
    const u = await this.expect(`insert ${index} ${utf8Hex(s)}`, 'ok')
    return u === '-' ? null : fromHex(u)
  }

  async delete (index, length) {
    const u = await this.expect(`delete ${index} ${length}`, 'ok')
    return u === '-' ? null : fromHex(u)
  }

  async apply (update) { await this.expect(`apply ${toHex(update)}`, 'ok') }
  async text () { return fromUtf8Hex((await this.expect('text', 'text ')).split(' ')[0] || '') }
  async stateVector () { return this.expect('sv', 'sv ') }
  async state (sv) { return fromHex(await this.expect(sv ? `state ${toHex(sv)}` : 'state', 'state ')) }
  close () { this.proc.stdin.end() }
}

function mulberry32 (seed) {
  return () => {
    seed |= 0
    seed = (seed + 0x6d2b79f5) | 0
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed)
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

const ALPHABET = ['a', 'b', 'c', 'x', ' ', '\n', 'é', '中', '😀']

// Indexes that do not fall inside a surrogate pair, as an editor would produce.
function boundary (s, i) {
  if (i > 0 && i < s.length) {
    const c = s.charCodeAt(i)
    if (c >= 0xdc00 && c <= 0xdfff) return i - 1
  }
  return i
}

function randomOp (rand, text) {
  if (text.length === 0 || rand() < 0.6) {
    let s = ''
    const n = 1 + Math.floor(rand() * 4)
    for (let i = 0; i < n; i++) s += ALPHABET[Math.floor(rand() * ALPHABET.length)]
    return { insert: s, index: boundary(text, Math.floor(rand() * (text.length + 1))) }
  }
  const index = boundary(text, Math.floor(rand() * text.length))
  let end = boundary(text, Math.min(text.length, index + 1 + Math.floor(rand() * 5)))
  if (end <= index) end = Math.min(text.length, index + 2)
  return { deleteIndex: index, length: end - index }
}

function jsDoc (clientId) {
  const doc = new Y.Doc()
  doc.clientID = clientId
  const produced = []
  doc.on('update', (u, origin) => { if (origin !== 'native') produced.push(u) })
  return { doc, text: doc.getText('content'), produced }
}

test('our updates and full state are accepted by the reference, byte for byte', async () => {
  const native = new NativePeer(11)
  const ref = jsDoc(99)
  const rand = mulberry32(5)
  const partial = new Y.Doc() // receives only the first half
  let text = ''
  for (let i = 0; i < 300; i++) {
    const op = randomOp(rand, text)
    const update = op.insert !== undefined ? await native.insert(op.index, op.insert) : await native.delete(op.deleteIndex, op.length)
    Y.applyUpdate(ref.doc, update, 'native')
    if (i < 150) Y.applyUpdate(partial, update)
    text = await native.text()
    assert.equal(ref.text.toString(), text)
  }
  assert.equal(toHex(Y.encodeStateVector(ref.doc)), await native.stateVector())
  assert.equal(toHex(Y.encodeStateAsUpdate(ref.doc)), toHex(await native.state()))
  // A fresh reference document loads our full state.
  const fresh = new Y.Doc()
  Y.applyUpdate(fresh, await native.state())
  assert.equal(fresh.getText('content').toString(), text)
  // Our diff for a lagging peer's state vector is what the reference computes, and completes it.
  const diff = await native.state(Y.encodeStateVector(partial))
  assert.equal(toHex(diff), toHex(Y.encodeStateAsUpdate(ref.doc, Y.encodeStateVector(partial))))
  Y.applyUpdate(partial, diff)
  assert.equal(partial.getText('content').toString(), text)
  native.close()
})

test('the reference\'s updates are accepted by us', async () => {
  const native = new NativePeer(12)
  const ref = jsDoc(3000000000)
  const rand = mulberry32(77)
  for (let i = 0; i < 300; i++) {
    const s = ref.text.toString()
    const op = randomOp(rand, s)
    if (op.insert !== undefined) ref.text.insert(op.index, op.insert)
    else ref.text.delete(op.deleteIndex, op.length)
    await native.apply(ref.produced.pop())
    assert.equal(await native.text(), ref.text.toString())
  }
  // Embeds and formatting from a rich-text writer are kept and skipped.
  ref.text.insertEmbed(1, { image: 'x.png' })
  ref.text.format(0, 3, { bold: true })
  for (const u of ref.produced.splice(0)) await native.apply(u)
  assert.equal(await native.text(), ref.text.toString())
  assert.equal(toHex(await native.state()), toHex(Y.encodeStateAsUpdate(ref.doc)))
  native.close()
})

for (const seed of [1, 2, 3, 4]) {
  test(`randomised two-way session, seed ${seed}`, async () => {
    const rand = mulberry32(seed * 7919)
    const native = new NativePeer(seed * 1000 + 1)
    const ref = jsDoc(seed % 2 ? seed * 1000 + 2 : seed * 1000) // the reference's id below or above ours
    const toNative = []
    const toRef = []
    for (let round = 0; round < 250; round++) {
      if (rand() < 0.5) {
        const op = randomOp(rand, ref.text.toString())
        if (op.insert !== undefined) ref.text.insert(op.index, op.insert)
        else ref.text.delete(op.deleteIndex, op.length)
        toNative.push(...ref.produced.splice(0))
      } else {
        const op = randomOp(rand, await native.text())
        const u = op.insert !== undefined ? await native.insert(op.index, op.insert) : await native.delete(op.deleteIndex, op.length)
        if (u) toRef.push(u)
      }
      // deliver a random share, in random order, to either side
      if (rand() < 0.3) {
        const queue = rand() < 0.5 ? toNative : toRef
        queue.sort(() => rand() - 0.5)
        const n = Math.floor(rand() * (queue.length + 1))
        for (const u of queue.splice(0, n)) {
          if (queue === toNative) await native.apply(u)
          else Y.applyUpdate(ref.doc, u, 'native')
        }
      }
    }
    for (const u of toNative.splice(0)) await native.apply(u)
    for (const u of toRef.splice(0)) Y.applyUpdate(ref.doc, u, 'native')
    assert.equal(await native.text(), ref.text.toString())
    assert.equal(await native.stateVector(), toHex(Y.encodeStateVector(ref.doc)))
    assert.equal(toHex(await native.state()), toHex(Y.encodeStateAsUpdate(ref.doc)))
    native.close()
  })
}

test('sync frames work both ways with the reference protocol code', async () => {
  const native = new NativePeer(21)
  const ref = jsDoc(22)
  ref.text.insert(0, 'from the reference ')
  await native.insert(0, 'native text')

  // reference step 1 -> our step 2 answer -> reference applies it
  const enc = encoding.createEncoder()
  encoding.writeVarUint(enc, 0)
  syncProtocol.writeSyncStep1(enc, ref.doc)
  const reply = fromHex(await native.expect(`frame ${toHex(encoding.toUint8Array(enc))}`, 'reply '))
  const dec = decoding.createDecoder(reply)
  assert.equal(decoding.readVarUint(dec), 0)
  const answer = encoding.createEncoder()
  assert.equal(syncProtocol.readSyncMessage(dec, answer, ref.doc, 'native'), syncProtocol.messageYjsSyncStep2)
  assert.equal(encoding.length(answer), 0)

  // a step 1 from an empty peer is answered with everything
  const answerToEmpty = fromHex(await native.expect('frame 00000100', 'reply '))
  const empty = new Y.Doc()
  const d1 = decoding.createDecoder(answerToEmpty)
  decoding.readVarUint(d1)
  syncProtocol.readSyncMessage(d1, encoding.createEncoder(), empty, 'native')
  assert.equal(empty.getText('content').toString(), await native.text())

  // our step 1 -> reference step 2 -> we apply it
  const svHex = await native.stateVector()
  const step1 = encoding.createEncoder()
  encoding.writeVarUint(step1, 0)
  encoding.writeVarUint(step1, 0)
  encoding.writeVarUint8Array(step1, fromHex(svHex))
  const d2 = decoding.createDecoder(encoding.toUint8Array(step1))
  decoding.readVarUint(d2)
  const refAnswer = encoding.createEncoder()
  encoding.writeVarUint(refAnswer, 0)
  syncProtocol.readSyncMessage(d2, refAnswer, ref.doc, 'native')
  assert.equal(await native.expect(`frame ${toHex(encoding.toUint8Array(refAnswer))}`, 'none'), '')

  // an update frame written by the reference
  ref.text.insert(0, '>')
  const upd = encoding.createEncoder()
  encoding.writeVarUint(upd, 0)
  syncProtocol.writeUpdate(upd, ref.produced.pop())
  await native.expect(`frame ${toHex(encoding.toUint8Array(upd))}`, 'none')
  assert.equal(await native.text(), ref.text.toString())
  native.close()
})

test('awareness updates work both ways', async () => {
  const native = new NativePeer(31)
  const ref = jsDoc(32)
  const aw = new awarenessProtocol.Awareness(ref.doc)
  try {
    const cursor = { cursor: { anchor: { type: null, tname: 'content', item: { client: 31, clock: 0 }, assoc: 0 }, head: null }, user: { name: 'Ada', color: '#30bced' } }
    const ours = fromHex(await native.expect(`awareness-set ${utf8Hex(JSON.stringify(cursor))}`, 'awareness '))
    awarenessProtocol.applyAwarenessUpdate(aw, ours, 'native')
    assert.deepEqual(aw.getStates().get(31), cursor)

    aw.setLocalStateField('user', { name: 'Grace', color: '#ff0000', colorLight: '#ff000033' })
    await native.expect(`awareness-apply ${toHex(awarenessProtocol.encodeAwarenessUpdate(aw, [32]))}`, 'ok')
    const [stateHex, clock] = (await native.expect('awareness-get 32', 'state ')).split(' ')
    assert.deepEqual(JSON.parse(fromUtf8Hex(stateHex)), aw.getLocalState())
    assert.equal(Number(clock), aw.meta.get(32).clock)

    aw.setLocalState(null)
    await native.expect(`awareness-apply ${toHex(awarenessProtocol.encodeAwarenessUpdate(aw, [32]))}`, 'ok')
    assert.equal(await native.expect('awareness-get 32', 'state '), 'none')
  } finally {
    aw.destroy()
    native.close()
  }
})

test('relative positions resolve to the same index on both sides', async () => {
  const native = new NativePeer(41)
  const ref = jsDoc(42)
  ref.text.insert(0, 'hello wide 🌍 world')
  await native.apply(ref.produced.pop())
  await native.insert(6, 'big ')
  Y.applyUpdate(ref.doc, await native.state(Y.encodeStateVector(ref.doc)), 'native')
  const text = ref.text.toString()
  const positions = []
  for (let i = 0; i <= text.length; i++) {
    for (const assoc of [0, -1]) {
      positions.push({ i, assoc, theirs: JSON.parse(JSON.stringify(Y.relativePositionToJSON(Y.createRelativePositionFromTypeIndex(ref.text, i, assoc)))) })
      const ours = JSON.parse(fromUtf8Hex(await native.expect(`relpos ${i} ${assoc}`, 'relpos ')))
      assert.deepEqual(ours, positions.at(-1).theirs, `index ${i} assoc ${assoc}`)
    }
  }
  // later edits on the reference side move the positions the same way for both
  ref.text.delete(2, 5)
  ref.text.insert(0, 'AB')
  for (const u of ref.produced.splice(0)) await native.apply(u)
  for (const p of positions) {
    const abs = Y.createAbsolutePositionFromRelativePosition(Y.createRelativePositionFromJSON(p.theirs), ref.doc)
    const ours = await native.expect(`index ${utf8Hex(JSON.stringify(p.theirs))}`, 'index ')
    assert.equal(ours, String(abs.index), `index ${p.i} assoc ${p.assoc}`)
  }
  native.close()
})

test('held-back updates travel on in our full state and the reference completes them', async () => {
  const native = new NativePeer(51)
  const author = jsDoc(52)
  const updates = []
  author.text.insert(0, 'abc')
  updates.push(author.produced.pop())
  author.text.insert(1, 'XY') // the one that goes missing
  updates.push(author.produced.pop())
  author.text.delete(1, 1) // deletes X: unknown to whoever missed the previous update
  updates.push(author.produced.pop())
  author.text.insert(5, '!') // after a gap in the author's clock
  updates.push(author.produced.pop())
  for (const i of [0, 2, 3]) await native.apply(updates[i])
  assert.equal(await native.text(), 'abc')
  const relay = new Y.Doc()
  Y.applyUpdate(relay, await native.state())
  Y.applyUpdate(relay, updates[1])
  assert.equal(relay.getText('content').toString(), author.text.toString())
  await native.apply(updates[1])
  assert.equal(await native.text(), author.text.toString())
  native.close()
})
