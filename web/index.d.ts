// Vantrolisca for the web: the fields are named as `vantrolisca-cli --json` names them.

/** One track's latest end of a whole frame that plays. */
export interface TrackEnd {
  track: number;
  end_seconds: number;
  from: 'block_duration' | 'default_duration' | 'codec' | 'frame_interval' | 'cue' | 'none';
  never_played: number;
}

/** What the core reported: the command line's `--json` object for the recording. */
export interface Report {
  path: string;
  command: 'check' | 'fix';
  outcome: string;
  ok: boolean;
  detail: string;
  measured_ticks: number | null;
  measured_ticks_exact: number | null;
  measured_seconds: number | null;
  measured_text: string | null;
  stored_seconds: number | null;
  stored_text: string | null;
  ends: TrackEnd[];
  timecode_scale: number | null;
  duration_pos: number | null;
  duration_length: number | null;
  old_bytes: string | null;
  new_bytes: string | null;
  room: string | null;
  region_pos: number | null;
  region_length: number | null;
  region_old_bytes: string | null;
  region_new_bytes: string | null;
  written: boolean;
  messages: string[];
  reason: string | null;
  /** Bytes of the recording read, and in how many reads. */
  bytes_read: number;
  reads: number;
}

/** The bytes a repair changed: where, what they were and what they are. */
export interface Change {
  kind: 'rewrite' | 'addition';
  region_pos: number;
  old_bytes: Uint8Array;
  new_bytes: Uint8Array;
}

export interface Repaired extends Report {
  /** The repaired recording: the new head and the original's own rest. */
  blob: Blob;
  /** null where the recording needed no repair. */
  change: Change | null;
}

export interface FileRepaired extends Report {
  change: Change | null;
}

/** A recording that could not be measured or repaired; `code` is the outcome's name. */
export class VantroliscaError extends Error {
  code: string;
  report: Report | null;
}

/** Where the .wasm comes from, where it is not beside the module. */
export function init(options?: { wasm?: string | URL | BufferSource | WebAssembly.Module }): Promise<unknown>;
export function measure(blob: Blob): Promise<Report>;
export function repair(blob: Blob): Promise<Repaired>;
export function undo(blob: Blob, change: Change): Blob;
export function repairFile(handle: FileSystemFileHandle): Promise<FileRepaired>;
