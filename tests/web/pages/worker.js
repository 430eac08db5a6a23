// The package in a module Worker: the recording posted in, the reports and the repaired Blob posted back.
import { measure, repair } from '/package/index.js';

self.onmessage = async ({ data: blob }) => {
  try {
    const measured = await measure(blob);
    const { blob: repaired, change, ...fix } = await repair(blob);
    self.postMessage({ measured, fix, repaired });
  } catch (error) {
    self.postMessage({ error: String(error?.stack ?? error) });
  }
};
