/**
 * Build settings of the interface. The desktop host's start-up script may set `window.__SOLVA_DEV_SETTINGS__`
 * (development and tests only); each of its fields wins over the value baked in at build time.
 * An empty value means "not configured"; an empty API base means the page's own origin.
 */
export interface BuildSettings {
  apiBaseUrl: string;
  supabaseUrl: string;
  supabaseAnonKey: string;
}

export type DevSettings = Partial<BuildSettings>;

declare global {
  interface Window {
    __SOLVA_DEV_SETTINGS__?: DevSettings;
  }
}

function pick(dev: unknown, built: string | undefined): string {
  return (typeof dev === "string" ? dev : (built ?? "")).trim();
}

/** Read at each call, so a value set by the host before the first request is always seen. */
export function getBuildSettings(): BuildSettings {
  const dev: DevSettings = (typeof window !== "undefined" && window.__SOLVA_DEV_SETTINGS__) || {};
  return {
    apiBaseUrl: pick(dev.apiBaseUrl, import.meta.env.VITE_API_BASE_URL),
    supabaseUrl: pick(dev.supabaseUrl, import.meta.env.VITE_SUPABASE_URL),
    supabaseAnonKey: pick(dev.supabaseAnonKey, import.meta.env.VITE_SUPABASE_ANON_KEY),
  };
}
