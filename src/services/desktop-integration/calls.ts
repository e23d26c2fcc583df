/**
 * Names of the desktop host's shell-service calls, as the bridge knows them (beside the host's own commands).
 * The host answers the notification, link-opener and process calls; it registers no update service, so the
 * update calls are refused and the interface treats that as "no update".
 */
export const HOST_CALLS = {
  notificationPermissionGranted: "notification.is_permission_granted",
  openUrl: "opener.open_url",
  exit: "process.exit",
  restart: "process.restart",
  // The update service, for a host that has one: check, then pull the download chunk by chunk, then install.
  updateCheck: "updater.check",
  updateDownloadStart: "updater.download_start",
  updateDownloadNext: "updater.download_next",
  updateInstall: "updater.install",
} as const;
