// The complete key lists of the message groups whose tables are finished,
// copied from the message-table catalogue: group name, then every leaf key in
// table order, a dot marking a nested object. A group joins this list once all
// of its keys exist in the ten languages; locales.test.ts then holds every
// language to exactly this list, in this order.
export const COMPLETE_GROUP_KEYS: Record<string, string> = {
  settings:
    'title, tabs.model, tabs.account, tabs.storage, tabs.about, apiKey.title, apiKey.provider, ' +
    'apiKey.keyPlaceholder, apiKey.testKey, apiKey.testing, apiKey.keyValid, apiKey.keyInvalid, ' +
    'apiKey.saveSuccess, language.title, language.zh, language.en, language.desc, account.title, ' +
    'account.status, account.notLoggedIn, account.loggedIn, modelConfig.title, modelConfig.desc, ' +
    'modelConfig.configured, modelConfig.activeBadge, modelConfig.unconfiguredBadge, ' +
    'modelConfig.configTitle, modelConfig.getKey, modelConfig.getKeyTitle, modelConfig.apiKeyLabel, ' +
    'modelConfig.apiKeyPlaceholder, modelConfig.showKey, modelConfig.hideKey, modelConfig.keySecurityNote, ' +
    'modelConfig.baseUrlLabel, modelConfig.baseUrlPlaceholder, modelConfig.modelLabel, ' +
    'modelConfig.modelPlaceholder, modelConfig.fetchModels, modelConfig.fetchingModels, ' +
    'modelConfig.customModelOption, modelConfig.testConnection, modelConfig.testingConnection, ' +
    'modelConfig.testSuccess, modelConfig.testFailed, modelConfig.saveConfig, modelConfig.saving, ' +
    'modelConfig.clearConfig, modelConfig.clearConfirm, modelConfig.clearedNotice, modelConfig.savedNotice, ' +
    'modelConfig.ollamaNotice, modelConfig.loadFail, modelConfig.fetchModelsSuccess_one, modelConfig.fetchModelsSuccess_few, modelConfig.fetchModelsSuccess_many, modelConfig.fetchModelsSuccess_other, modelConfig.fetchModelsListed, ' +
    'modelConfig.fetchModelsFail, modelConfig.baseUrlRequired, modelConfig.apiKeyRequiredForTest, ' +
    'modelConfig.modelRequiredForTest, modelConfig.saveSuccess, modelConfig.saveFail, ' +
    'modelConfig.clearSuccess, modelConfig.baseUrlHint, modelConfig.directConnectTitle, ' +
    'modelConfig.directConnectDesc, modelConfig.localSafeTitle, modelConfig.localSafeDesc, ' +
    'modelConfig.offlineTitle, modelConfig.offlineDesc, modelConfig.targetModelHint, storage.dataDirTitle, ' +
    'storage.dataDirDesc, storage.currentPath, storage.defaultPath, storage.booksCount_one, storage.booksCount_few, storage.booksCount_many, storage.booksCount_other, storage.changeDir, ' +
    'storage.resetDefault, storage.openInFinder, storage.migrateTitle, storage.migratePrompt_one, storage.migratePrompt_few, storage.migratePrompt_many, storage.migratePrompt_other, ' +
    'storage.migrateConfirm, storage.skipMigrate, storage.migrating, storage.migrateSuccess_one, storage.migrateSuccess_few, storage.migrateSuccess_many, storage.migrateSuccess_other, ' +
    'storage.resetSuccess, storage.exportDirTitle, storage.exportDirDesc, storage.pickExportTitle, ' +
    'storage.exportSavedMsg, storage.exportResetMsg, storage.exportCustomDesc, storage.exportDefaultDesc, ' +
    'storage.defaultExportPath, storage.processing, storage.selectDir, storage.restoreDefault, ' +
    'storage.pickDataTitle, storage.switchSuccess, storage.migratedNote, storage.confirmResetDefault, ' +
    'storage.invalidPath, storage.openFolderFail, storage.readingStatus, storage.standardStructure, ' +
    'storage.booksFolderDesc, storage.booksArchived_one, storage.booksArchived_few, storage.booksArchived_many, storage.booksArchived_other, storage.exportsFolderDesc, ' +
    'storage.projectMapFolderDesc, storage.migrateCountPrompt_one, storage.migrateCountPrompt_few, storage.migrateCountPrompt_many, storage.migrateCountPrompt_other, storage.customEnabled, storage.defaultNotice, ' +
    'storage.dataDirTreeTitle, storage.dataDirTreeDesc, storage.booksDir, storage.booksDirDesc, ' +
    'storage.enterBooksDir, storage.exportsDir, storage.exportsDirDesc, storage.enterExportsDir, ' +
    'storage.projectsDir, storage.projectsDirDesc, storage.enterProjectsDir, storage.migrateSwitchPrompt, ' +
    'tabModel, tabAccount, tabStorage, tabFeedback, apiKeyReady, legalTitle, legalDesc, viewTerms, ' +
    'viewPrivacy, themeTitle, themeDesc, themeDark, themeDarkHint, themeLight, themeLightHint, navAria, ' +
    'subtitle, providers.deepseek.name, providers.deepseek.description, providers.deepseek.placeholder, ' +
    'providers.qwen.name, providers.qwen.description, providers.qwen.placeholder, providers.zhipu.name, ' +
    'providers.zhipu.description, providers.zhipu.placeholder, providers.siliconflow.name, ' +
    'providers.siliconflow.description, providers.siliconflow.placeholder, providers.moonshot.name, ' +
    'providers.moonshot.description, providers.moonshot.placeholder, providers.openai.name, ' +
    'providers.openai.description, providers.openai.placeholder, providers.openrouter.name, ' +
    'providers.openrouter.description, providers.openrouter.placeholder, providers.ollama.name, ' +
    'providers.ollama.description, providers.ollama.placeholder, providers.custom.name, ' +
    'providers.custom.description, providers.custom.placeholder, providers.anthropic.name, ' +
    'providers.anthropic.description, providers.anthropic.placeholder, providers.gemini.name, ' +
    'providers.gemini.description, providers.gemini.placeholder',
  bookShelf:
    'shelfTitle, shelfCount_one, shelfCount_few, shelfCount_many, shelfCount_other, shelfDesc, emptyShelfTitle, emptyShelfDesc, sampleBadge, sampleTooltip, ' +
    'topicBadge, fullBookBadge, focusLabel, sampleFocus, topicFocusLabel, totalChapters_one, totalChapters_few, totalChapters_many, totalChapters_other, completedChapters, ' +
    'deleteBookTooltip, readSample, readBook, allTab, fullTab, topicTab, chaptersCount, ' +
    'outlineChaptersCount_one, outlineChaptersCount_few, outlineChaptersCount_many, outlineChaptersCount_other, topicPrefix, sourceChangedWarn, localOutlineNotice, updatedAt, badgeWarn, ' +
    'continueBook, delete',
  account:
    'orContinueWith, smsLogin, passwordLogin, resetPassword, phone, email, phonePlaceholder, ' +
    'emailPlaceholder, code, codePlaceholder, sendCode, loginRegister, autoRegisterNotice, accountField, ' +
    'accountPlaceholder, password, forgotPassword, passwordPlaceholder, noPasswordYet, goToSetPassword, ' +
    'loginBtn, resetNotice, boundAccountField, boundAccountPlaceholder, newPassword, ' +
    'newPasswordPlaceholder, confirmNewPassword, confirmNewPasswordPlaceholder, setPasswordAndLogin, ' +
    'loggedInUser, offlineCache, logout, securityCenter, bindingTitle, unbound, unbind, keepOneNotice, ' +
    'unbindPhone, unbindEmail, bindOther, bindOtherInputPhone, bindOtherInputEmail, confirmBind, ' +
    'bothBoundNotice, passwordManagement, hasPasswordNotice, noPasswordNotice, collapse, changePassword, ' +
    'setPassword, oldPassword, oldPasswordPlaceholder, savePassword, cancel, dangerZone, deleteAccount, ' +
    'deleteAccountDesc, applyDelete, deleteWarning, deleteConfirmPrompt, deleteConfirmKeyword, ' +
    'confirmDeleteBtn, termsAgreement, userTerms, and, privacyPolicy, clientVersion, versionCheckDesc, ' +
    'checkUpdate, checkingUpdate, forceUpdateFound, newUpdateFound, downloadUpdate, alreadyLatest, ' +
    'legalLinksTitle, termsOfService, privacyPolicyLink, loadingAccount, connectError, ' +
    'enterPhoneOrEmail, enterPassword, enterCode, codeSent, loginSuccess, loginSuccessWithWarn, ' +
    'loggingIn, verifyingPassword, phoneFormatError, phonePrefixError, emailFormatError, ' +
    'passwordMismatch, passwordMinLength, passwordResetSuccess, passwordUpdated, bindSuccess, ' +
    'accountDeleted, gitHubLogin, gitHubWaiting, gitHubTimeout, gitHubSuccess, gitHubFailed, cancelWait, ' +
    'currentStatus, phoneLengthError, phoneStartError, codeSentDev, enterCodePrompt, realCodePrompt, ' +
    'noCredentials, loginSuccessWarning, loginSuccessKeyNote, loginSuccessWelcome, githubOpening, ' +
    'githubWaiting, githubTimeout, githubSuccess, githubFailed, enterBoundAccount, resetPasswordSuccess, ' +
    'enterOldPassword, retainOneContact, confirmUnbind, unbindSuccess, phoneTarget, emailTarget, ' +
    'enterBindTarget, enterConfirmDeletePrompt, serviceEnv, envLocal, envCloud, switchedTo, switchTo, ' +
    'cloudTarget, localTarget',
  feedback:
    'title, desc, category, catBug, catFeature, catQuality, catOther, fieldTitle, titlePlaceholder, ' +
    'fieldDetails, detailsPlaceholder, contact, contactPlaceholder, diagnostics, submitting, submitBtn, ' +
    'cooldown, successMsg, titleTooShort, bodyTooShort',
  captcha:
    'title, desc, refresh, sliderPrompt, pass, fail, shield, cancel, retry, watermark, fetchFail',
  legalPolicy:
    'terms, privacy, viewOnline, close, questions, understood, consentHint, openBrowserHint, closeTip',
  // The catalogue's keys plus `cancel`, which the settings form shows.
  generation:
    'title, regenerateTitle, readerProfile, depthMode, bookLanguage, tokenStrategy, startGenerate, ' +
    'regenerateOutline, generating, step1Hint, step1Rehint, estimateTitle, recalculating, ' +
    'profiles.beginner, profiles.experienced, profiles.maintainer, depths.quick, depths.standard, ' +
    'depths.deep, languages.zh-CN, languages.en-US, tokens.unlimited, tokens.economical, draftReady, ' +
    'readers.beginner, readers.experienced, readers.maintainer, generatingOutline, generatingFullBook, ' +
    'phaseScan, phaseArch, phaseWriting, phaseAdj, phaseBook, phaseDone, phaseFailed, phaseCancelled, ' +
    'preparing, fullBookTitle, progressCount, depthPrefix, readerPrefix, fullContextReady, compactSlice, ' +
    'wordsEstimated_one, wordsEstimated_few, wordsEstimated_many, wordsEstimated_other, settingsFixedHint, settingsSwitchHint, estimateRough, shortDepths.quick, ' +
    'shortDepths.standard, shortDepths.deep, shortProfiles.beginner, shortProfiles.experienced, ' +
    'shortProfiles.maintainer, shortTokens.unlimited, shortTokens.economical, specs.quick.sectionEco, ' +
    'specs.quick.sectionUnl, specs.quick.speed, specs.quick.costEco, specs.quick.costUnl, ' +
    'specs.deep.sectionEco, specs.deep.sectionUnl, specs.deep.speedEco, specs.deep.speedUnl, ' +
    'specs.deep.costEco, specs.deep.costUnl, specs.standard.sectionEco, specs.standard.sectionUnl, ' +
    'specs.standard.speed, specs.standard.cost, specs.profiles.beginnerTone, ' +
    'specs.profiles.beginnerOutline, specs.profiles.maintainerTone, specs.profiles.maintainerOutline, ' +
    'specs.profiles.experiencedTone, specs.profiles.experiencedOutline, cancel',
  outlineEditor:
    'chapterOrderBadge, titlePlaceholder, moveUp, moveUpTitle, moveDown, moveDownTitle, deleteChapter, ' +
    'deleteChapterTitle, corePoints, summaryPlaceholder, keyFilesLabel, removeKeyFile, noKeyFiles, ' +
    'addKeyFilePlaceholder, addFileBtn, addChapterBtn, glossaryTitle, confirmAndWrite, savingOutline, ' +
    'discardOutline, eyebrow, bookTitlePlaceholder, bookSummaryLabel, bookSummaryPlaceholder, ' +
    'generationFooterNote',
  pipeline:
    'title, incrementalTitle, running, writing, adjacentPolish, bookPolish, openBook, cancel, cancelConfirm, ' +
    'backgroundNotice, phases.writing, phases.adjacentPolish, phases.bookPolish, phases.scan, ' +
    'phases.architecture, phases.done, phases.failed, phases.cancelled, fullRunning, incrementalRunning, ' +
    'startWritingChapters, chaptersDoneAssemble, writingChapter, chapterRetry, polishingChapter, ' +
    'chapterFinished, generatingFrontmatter, fullBookDoneSummary, incrementalPreparing_one, incrementalPreparing_few, incrementalPreparing_many, incrementalPreparing_other, incrementalWriting, ' +
    'incrementalRetry, incrementalPolishing, incrementalChapterDone, incrementalAssembling, incrementalCompleted_one, incrementalCompleted_few, incrementalCompleted_many, incrementalCompleted_other, unverifiedReferences_one, unverifiedReferences_few, unverifiedReferences_many, unverifiedReferences_other, requestsSent_one, requestsSent_few, requestsSent_many, requestsSent_other, waitingForModel, rateLimitedWait, requestRetryWait, retrySent, replyComingSlowly_one, replyComingSlowly_few, replyComingSlowly_many, replyComingSlowly_other, ' +
    'factCheckPassed_one, factCheckPassed_few, factCheckPassed_many, factCheckPassed_other, factCheckPending_one, factCheckPending_few, factCheckPending_many, factCheckPending_other, ' +
    'outsideReferences_one, outsideReferences_few, outsideReferences_many, outsideReferences_other',
  // The catalogue's keys plus the outline flow's cancel and save notices, the
  // notice of a planned topic outline, the notices of a failed model map build
  // and the workbench top bar's texts.
  app:
    'statusNotLoggedIn, statusLoggedIn, confirmDeleteBook, bookDeleted, existingBooksDirect, ' +
    'scanDoneConfigKey, mapReadyOpenFirst, heuristicMapReady, existingBooksWithMap, scanDoneWithMap, ' +
    'mapNotGenerated, mapBuildFailedEarlierKept, mapBuildFailedHeuristic, mapNotAskedAgain, apiKeyRequired, outlineReadyConfirm, ' +
    'topicOutlineSaved, outlineSavedGenChapter1, ' +
    'mapRefreshFailed, planningTopicOutline, topicOutlineReady, topicOutlineReadyConfirm, planningTopicPipeline, ' +
    'topicPipelineStarted, ' +
    'heroSubtitle, heroTitlePrefix, heroTitleGradient, heroDesc, featureMapTitle, featureMapDesc, ' +
    'featureBookTitle, featureBookDesc, featureLinkTitle, featureLinkDesc, onboardingGuideTitle, ' +
    'onboardingGuideBtn, sampleBookTitle, sampleBookBtn, recentProjects, scanningHint, archOverviewBtn, ' +
    'openedBookMessage, codeWorkspaceDesc, openCodeWorkspace, selectFolderPrompt, outlineCancelled, outlineSaved, ' +
    'settings, settingsTitle, openAnotherProject, outlineChaptersCut_one, outlineChaptersCut_few, outlineChaptersCut_many, outlineChaptersCut_other',
  mermaid:
    'parseError, syntaxFallbackTitle, syntaxFallbackDesc, viewSource, rendering, doubleClickZoom, ' +
    'doubleClickHint, ariaZoom, lightboxTitle, lightboxTip, zoomIn, zoomOut, clearMode, clearModeTip, fitMode, ' +
    'fitModeTip, resetMode, close',
  readerWindow:
    'triggerFail, loadingBook, loadFailed, eyebrow, openMapFailed, projectMapBtn, projectMapTitle, ' +
    'codeWorkspaceBtn, codeWorkspaceTitle, resumeGenBtn, resumingBtn, resumeGenTitle, refreshBtn, refreshTitle, ' +
    'generatingChapter, placeNotSaved',
  readerSections:
    'coreArchitectureTitle, keyFilesTitle, preface, prerequisites, glossary, aboutProject, aboutProjectFallback, ' +
    'thisProject, appendix',
  openProject:
    'eyebrow, title, close, tabLocal, tabGit, localTitle, localDesc, chooseFolder, recentProjects, clearHistory, ' +
    'clearHistoryBtn, openPath, removeFromHistory, gitNoDetected, paste, recentLabel, cloneTo, chooseLocation, ' +
    'cloneLocationHint, advancedOptions, branchTag, shallowClone, cloning, cloningHint, cloneBtn, clipboardError, ' +
    'emptyUrlError, invalidUrlError, selectFolderDialog, selectCloneParentDialog',
  sourceViewer:
    'loading, engineShiki, enginePrism, totalLines_one, totalLines_few, totalLines_many, totalLines_other, symbolsCount_one, symbolsCount_few, symbolsCount_many, symbolsCount_other, anchorRange, bookRefCount_one, bookRefCount_few, bookRefCount_many, bookRefCount_other, ' +
    'explainSelectionActive, explainSelectionInactive, explainSelectionAria, selectedChars_one, selectedChars_few, selectedChars_many, selectedChars_other, explainAnchorTitle, ' +
    'explainAnchorBtn, modeFullTitle, modeSnippetTitle, modeFullBtn, modeSnippetBtn, aiExplainSelectionAction',
};
