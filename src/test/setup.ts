import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";
import { removeFakeBridge } from "./fakes";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.unstubAllEnvs();
  removeFakeBridge();
  window.sessionStorage.clear();
  window.localStorage.clear();
  delete window.__SOLVA_DEV_SETTINGS__;
});
