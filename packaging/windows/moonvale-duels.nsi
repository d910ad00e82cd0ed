; The per-user installer of the Moonvale Duels launcher (NSIS 3, makensis):
;
;   makensis -DLAUNCHER=moonvale-launcher.exe -DOUTPUT=moonvale-duels-setup.exe
;            -DICON=moonvale-duels.ico -DCREDENTIAL_TARGET=NAME
;            [-DSIGN_UNINSTALLER=COMMAND] moonvale-duels.nsi
;
; Installs without administrator rights into
; %LOCALAPPDATA%\Programs\Moonvale Duels (or the folder of an earlier
; installation, or /D=), adds a Start-menu shortcut and an entry under
; "Apps & features" (HKCU). The uninstaller removes the saved login, the
; program, the shortcut, the entry and, from the launcher's install folder
; %LOCALAPPDATA%\Moonvale Duels\installed\windows-x64, the files the launcher
; writes there (un.IsLauncherFileName below); then that folder and each of its
; parents only when it is empty: the game may keep files of its own beside
; it, and a player's folder or link (a junction to saves on another drive)
; inside it stays, and so does all it leads to: nothing is removed below the
; install folder itself. The launcher finds that folder through the
; environment variable LOCALAPPDATA, so both programs here read the same
; variable.
;
; The saved login is cleared by the launcher itself ("--forget-saved-login"):
; only the launcher knows where it keeps it. When the launcher's file is
; gone (or cannot be started), the uninstaller deletes the credential by its
; target name, CREDENTIAL_TARGET, which build-installer takes from the
; launcher's sources; when even that fails it goes on and says that the
; saved login may remain.
;
; Both refuse while a launcher or the game runs from the program folder or
; the install folder, and the uninstaller also when an intact launcher
; reports that it could not remove the saved login (the player can try
; again); either then ends with exit status 2 and changes nothing. An
; uninstaller that cannot remove the program keeps the entry and the
; shortcut, and ends with status 2; one that cannot remove a file of the
; launcher's install folder (another program holds it) keeps the entry and
; itself, so that the player can try again, and ends with status 2.
; Installing over an older installation replaces the program and keeps the
; install folder and the saved login. The version is the launcher's own;
; SIGN_UNINSTALLER, when given, is run on the uninstaller before it is
; packed (%1 is its file). The same inputs give the same bytes.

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
!ifndef CREDENTIAL_TARGET
  !error "CREDENTIAL_TARGET must name the launcher's saved-login credential"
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
; The exit status of "--forget-saved-login" when the launcher could not
; remove the saved login, and CredDeleteW's error when none is saved.
!define FORGET_FAILED 3
!define ERROR_NOT_FOUND 1168
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT}"
Icon "${ICON}"
UninstallIcon "${ICON}"
BrandingText "${PUBLISHER}"
OutFile "${OUTPUT}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; A reinstall goes where the last installation went (/D= included).
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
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
  ${If} $DataFolder != ""
    !insertmacro FIND_RUNNING "$DataFolder\installed\windows-x64"
  ${EndIf}
  ${If} $R0 == 1
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} is running. Close the launcher and the game, then try again." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
!macroend

; The launcher's own folder, "Moonvale Duels" in LOCALAPPDATA as the
; launcher reads it (empty when the variable is not set: the launcher then
; keeps nothing).
Var DataFolder

!macro FIND_DATA_FOLDER
  SetShellVarContext current
  ReadEnvStr $DataFolder LOCALAPPDATA
  ${If} $DataFolder != ""
    StrCpy $DataFolder "$DataFolder\${PRODUCT}"
  ${EndIf}
!macroend

Function .onInit
  !insertmacro FIND_DATA_FOLDER
FunctionEnd

Function un.onInit
  !insertmacro FIND_DATA_FOLDER
FunctionEnd

; Sets $R0 to 1 when the name $R2 is one the launcher gives a file of its
; install folder, else to 0: an executable, a patch or a kept download and
; its records, named by the SHA-256 of their content in lower-case hex
; ("<sha256>.exe", "<sha256>.patch", "<sha256>.partial",
; "<sha256>.<anything>.partial"), a manifest ("<revision>.json", the revision
; in decimal), a temporary file of a write ("<name>.<process id>.part", any
; "*.part"), the remember-me marker and the lock that installs share
; ("install.lock").
Function un.IsLauncherFileName
  Push $R3
  Push $R4
  Push $R5
  StrCpy $R0 0
  StrLen $R3 $R2
  StrCpy $R4 $R2 "" -5
  ${If} $R2 S== "remember-me"
  ${OrIf} $R2 S== "install.lock"
    StrCpy $R0 1
  ${ElseIf} $R3 > 5
  ${AndIf} $R4 S== ".part"
    StrCpy $R0 1
  ${Else}
    ; $R4: how many hex digits the name starts with; $R5: the rest.
    System::Call 'msvcrt::wcsspn(w R2, w "0123456789abcdef") i .R4'
    StrCpy $R5 $R2 "" $R4
    StrCpy $R3 $R5 "" -8
    ${If} $R4 == 64
      ${If} $R5 S== ".exe"
      ${OrIf} $R5 S== ".patch"
      ${OrIf} $R3 S== ".partial"
        StrCpy $R0 1
      ${EndIf}
    ${ElseIf} $R4 > 0
    ${AndIf} $R5 S== ".json"
      System::Call 'msvcrt::wcsspn(w R2, w "0123456789") i .R3'
      ${If} $R3 == $R4
        StrCpy $R0 1
      ${EndIf}
    ${EndIf}
  ${EndIf}
  Pop $R5
  Pop $R4
  Pop $R3
FunctionEnd

; Removes the launcher's files (un.IsLauncherFileName) from the folder $R1,
; then the folder when it is empty. Only the folder's own entries are looked
; at: a folder or a link to one is never entered, whatever its name. Sets $R0
; to 1 when a file of the launcher's stays, else to 0.
Function un.RemoveLauncherFiles
  Push $R2
  Push $R3
  Push $R6
  StrCpy $R6 0
  ClearErrors
  FindFirst $R3 $R2 "$R1\*"
  ${DoUntil} ${Errors}
    ${If} $R2 != "."
    ${AndIf} $R2 != ".."
    ${AndIfNot} ${FileExists} "$R1\$R2\*.*"
      Call un.IsLauncherFileName
      ${If} $R0 == 1
        Delete "$R1\$R2"
        ${If} ${FileExists} "$R1\$R2"
          StrCpy $R6 1
        ${EndIf}
      ${EndIf}
    ${EndIf}
    ClearErrors
    FindNext $R3 $R2
  ${Loop}
  FindClose $R3
  RMDir "$R1"
  StrCpy $R0 $R6
  Pop $R6
  Pop $R3
  Pop $R2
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
  ; The saved login first: when an intact launcher cannot remove it,
  ; nothing is removed and the player can try again.
  StrCpy $1 ""
  ${If} ${FileExists} "$INSTDIR\${PROGRAM}"
    ClearErrors
    ExecWait '"$INSTDIR\${PROGRAM}" --forget-saved-login' $0
    ${If} ${Errors}
      StrCpy $1 "not started"
    ${ElseIf} $0 == ${FORGET_FAILED}
      MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} could not remove the saved login from this device. Nothing was uninstalled." /SD IDOK
      SetErrorLevel 2
      Abort
    ${ElseIf} $0 != 0
      StrCpy $1 "failed"
    ${EndIf}
  ${Else}
    StrCpy $1 "missing"
  ${EndIf}
  ${If} $1 != ""
    ; No launcher to ask: the credential is deleted here; the marker goes
    ; with the install folder.
    System::Call 'advapi32::CredDeleteW(w "${CREDENTIAL_TARGET}", i 1, i 0) i .r0 ?e'
    Pop $2
    ${If} $0 == 0
    ${AndIf} $2 != ${ERROR_NOT_FOUND}
      MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT} could not remove the saved login from this device. It may remain in the Windows Credential Manager." /SD IDOK
    ${EndIf}
  ${EndIf}

  ; The program before anything else: while it stays, so do the shortcut
  ; and the entry that lead to it.
  Delete "$INSTDIR\${PROGRAM}"
  ${If} ${FileExists} "$INSTDIR\${PROGRAM}"
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} could not remove $INSTDIR\${PROGRAM}. Close it and try again." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  Delete "${SHORTCUT}"
  ${If} $DataFolder != ""
    StrCpy $R1 "$DataFolder\installed\windows-x64"
    Call un.RemoveLauncherFiles
    RMDir "$DataFolder\installed"
    RMDir "$DataFolder"
    ${If} $R0 == 1
      MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} could not remove all of its files from $R1. Close the programs that use them and try again." /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${EndIf}
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
