import { expect, test, vi } from "vitest";
import { getBuildSettings } from "./settings";

test.each([
  ["build values alone", undefined, { apiBaseUrl: "https://api.example.com", supabaseUrl: "https://rt.example.com", supabaseAnonKey: "anon" }],
  [
    "host development values win field by field",
    { apiBaseUrl: "http://127.0.0.1:8787" },
    { apiBaseUrl: "http://127.0.0.1:8787", supabaseUrl: "https://rt.example.com", supabaseAnonKey: "anon" },
  ],
  ["an empty host value means not configured", { supabaseAnonKey: "" }, { supabaseAnonKey: "" }],
  ["values are trimmed", { supabaseUrl: "  http://127.0.0.1:1 " }, { supabaseUrl: "http://127.0.0.1:1" }],
])("%s", (_case, dev, expected) => {
  vi.stubEnv("VITE_API_BASE_URL", "https://api.example.com");
  vi.stubEnv("VITE_SUPABASE_URL", "https://rt.example.com");
  vi.stubEnv("VITE_SUPABASE_ANON_KEY", "anon");
  window.__SOLVA_DEV_SETTINGS__ = dev;
  expect(getBuildSettings()).toMatchObject(expected);
});

test("nothing configured reads as empty strings", () => {
  vi.stubEnv("VITE_API_BASE_URL", "");
  expect(getBuildSettings().apiBaseUrl).toBe("");
});
