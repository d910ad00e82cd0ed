; The per-user installer of the Moonvale Duels launcher (NSIS 3, makensis):
;
;   makensis -DLAUNCHER=moonvale-launcher.exe -DOUTPUT=moonvale-duels-setup.exe
;            -DICON=moonvale-duels.ico [-DSIGN_UNINSTALLER=COMMAND] moonvale-duels.nsi
;
; Installs without administrator rights into
; %LOCALAPPDATA%\Programs\Moonvale Duels, adds a Start-menu shortcut and an
; entry under "Apps & features" (HKCU). The uninstaller removes the program,
; the shortcut, the entry, the launcher's install folder
; %LOCALAPPDATA%\Moonvale Duels and the saved login, which the launcher
; itself clears ("--forget-saved-login"): only the launcher knows where it
; keeps it. Both refuse while a launcher or the game runs from the program
; folder or the install folder, and the uninstaller also when the saved
; login cannot be removed; either then ends with exit status 2 and changes
; nothing. Installing over an older installation
; replaces the program and keeps the install folder and the saved login.
; The version is the launcher's own; SIGN_UNINSTALLER, when given, is run on
; the uninstaller before it is packed (%1 is its file). The same inputs give
; the same bytes.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
SetDateSave off
RequestExecutionLevel user
ManifestDPIAware true

!include "LogicLib.nsh"

!ifndef LAUNCHER
  !error "LAUNCHER must name the launcher to install"
!endif
!ifndef OUTPUT
  !error "OUTPUT must name the installer to write"
!endif
!ifndef ICON
  !error "ICON must name the icon file of the installer and the uninstaller"
!endif
!ifdef SIGN_UNINSTALLER
  !uninstfinalize '${SIGN_UNINSTALLER} "%1"' = 0
!endif

!getdllversion "${LAUNCHER}" LAUNCHER_VERSION_
!define VERSION "${LAUNCHER_VERSION_1}.${LAUNCHER_VERSION_2}.${LAUNCHER_VERSION_3}.${LAUNCHER_VERSION_4}"
!define PRODUCT "Moonvale Duels"
!define PUBLISHER "Quorl"
!define PROGRAM "moonvale-launcher.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; The launcher's own folder (install folder and saved-login marker) and the
; folder it keeps the game and newer launchers in.
!define DATA_FOLDER "$LOCALAPPDATA\${PRODUCT}"
!define DOWNLOADS_FOLDER "${DATA_FOLDER}\installed\windows-x64"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT}"
Icon "${ICON}"
UninstallIcon "${ICON}"
BrandingText "${PUBLISHER}"
OutFile "${OUTPUT}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright © 2026 ${PUBLISHER}"

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Sets $R0 to 1 when a program file in the folder is in use, else leaves it.
; A running program's file cannot be opened for writing, on Windows and
; under wine alike; opening it changes nothing.
!macro FIND_RUNNING FOLDER
  Push $R1
  Push $R2
  Push $R3
  ClearErrors
  FindFirst $R1 $R2 "${FOLDER}\*.exe"
  ${Do}
    ${If} ${Errors}
    ${OrIf} $R2 == ""
      ${Break}
    ${EndIf}
    ${If} $R2 != "${UNINSTALLER}"
      ClearErrors
      FileOpen $R3 "${FOLDER}\$R2" a
      ${If} ${Errors}
        StrCpy $R0 1
      ${Else}
        FileClose $R3
      ${EndIf}
    ${EndIf}
    ClearErrors
    FindNext $R1 $R2
  ${Loop}
  FindClose $R1
  Pop $R3
  Pop $R2
  Pop $R1
!macroend

; Ends the installer or uninstaller with a message (and exit status 2 when
; silent) while a launcher or the game runs.
!macro REFUSE_WHILE_RUNNING
  StrCpy $R0 0
  !insertmacro FIND_RUNNING "$INSTDIR"
  !insertmacro FIND_RUNNING "${DOWNLOADS_FOLDER}"
  ${If} $R0 == 1
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} is running. Close the launcher and the game, then try again." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "-${PRODUCT}"
  !insertmacro REFUSE_WHILE_RUNNING
  SetOutPath "$INSTDIR"
  SetOverwrite on
  AllowSkipFiles off
  File "/oname=${PROGRAM}" "${LAUNCHER}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${PROGRAM}"

  SectionGetSize 0 $0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  !insertmacro REFUSE_WHILE_RUNNING
  ; The saved login first: if it cannot be removed, nothing is removed and
  ; the player can try again.
  ClearErrors
  ExecWait '"$INSTDIR\${PROGRAM}" --forget-saved-login' $0
  ${If} ${Errors}
  ${OrIf} $0 != 0
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} could not remove the saved login from this device. Nothing was uninstalled." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  Delete "${SHORTCUT}"
  RMDir /r "${DATA_FOLDER}"
  Delete "$INSTDIR\${PROGRAM}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
