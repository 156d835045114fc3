// What the desktop host defines in every page of its own before any script
// runs; the web edition has neither.
interface Window {
  __HOST__?: { core: { invoke: (command: string, args?: unknown) => Promise<unknown> } };
  __HOST_INTERNALS__?: unknown;
}
